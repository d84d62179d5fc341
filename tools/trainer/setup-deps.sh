#!/bin/sh
# Debian packages the circuit simulation, the trainer and the report need.
set -e
need=""
for p in ngspice python3-torch python3-numpy python3-scipy python3-matplotlib; do
    dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
if [ -n "$need" ]; then
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need
fi
