"""Where the trainer's files live; importing this also makes the circuit's simulator importable."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
CIRCUIT = os.path.join(ROOT, "tools", "circuit")
WORK = os.path.join(HERE, "work")
CHECKPOINTS = os.path.join(HERE, "checkpoints")
HEADER = os.path.join(ROOT, "Source", "Model", "RADedu24Weights.h")
FIXTURES = os.path.join(ROOT, "tests", "data")
REPORT = os.path.join(ROOT, "docs", "model-report.png")

if CIRCUIT not in sys.path:
    sys.path.insert(0, CIRCUIT)
