/*  quilma_lv2_process_check <bundle folder> <plug-in URI>

    Hosts the LV2 plug-in the way a headless LV2 host does: lilv finds it in the bundle, it is
    instantiated with the features it requires (URID map, options with the block length, bounded
    block lengths) and no display or editor, and it processes a 220 Hz tone in blocks, once at
    drive 0 and once at drive 10, the drive set through a patch:Set message on the control port
    as hosts send it. Passes when both outputs are finite and carry sound and the drive changed
    them. Prints the outputs' levels; exits 0 on success, 1 on failure.
*/

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The rate passed to lilv_plugin_instantiate and used to place each sample of the test tone in
// time.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// 188 blocks of 256 samples give 48128 samples, a little over one second at 48000 Hz.
constexpr int numBlocks = 188; // one second

// Hands out URIDs as 1-based positions in a list that only grows, so an ID stays valid for the
// map's life and 0 is never returned. For example, the first new URI gets 1, the second gets 2,
// and asking for the first again returns 1.
struct UridMap
{
    std::vector<std::string> uris;

    // A static function so it fits the LV2_URID_Map callback; the handle is the UridMap the map
    // was built with.
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<UridMap*> (handle)->uris;
        // A linear search comparing each stored std::string with the C string by content.
        const auto found = std::find (uris.begin(), uris.end(), uri);

        if (found != uris.end())
            return static_cast<LV2_URID> (found - uris.begin() + 1);

        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }
};

// The outcome of one run. ok becomes true only when the processing loop ran.
struct Result
{
    bool ok = false;
    std::vector<float> output;
    // Stays at -1 when the plug-in has no control output port to read a latency from.
    float latency = -1.0f;
};

// The atom buffers are 8-byte aligned, as LV2 atoms must be.
struct AtomBuffer
{
    // Rounds the byte count up to whole 8-byte words. 65536 bytes give 8192 words; a request for
    // 10 bytes would give 2 words, which is 16 bytes.
    explicit AtomBuffer (std::size_t bytes) : storage ((bytes + 7) / 8) {}

    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
    // Reports the rounded-up size in bytes, which can exceed the size that was asked for.
    std::uint32_t capacity() const { return static_cast<std::uint32_t> (storage.size() * 8); }

    std::vector<std::uint64_t> storage;
};

// Builds a fresh instance for each call, so nothing carries over from one drive setting to the
// other. It collects the first audio output over every block and frees the instance before
// returning.
Result run (LilvWorld* world, const LilvPlugin* plugin, const std::string& uri, float drive)
{
    // Lives on this stack frame. That is long enough because the instance holding a pointer to map
    // is freed before run returns.
    UridMap uridMap;
    LV2_URID_Map map { &uridMap, UridMap::map };

    const LV2_URID atomInt = map.map (map.handle, LV2_ATOM__Int);
    const std::int32_t maxBlockLength = blockSize;
    // Both the maximum and the nominal block length are blockSize, typed as atom:Int. The list
    // ends with an all-zero entry, as LV2 option arrays must.
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t), atomInt, &maxBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__nominalBlockLength), sizeof (std::int32_t), atomInt, &maxBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };

    LV2_Feature mapFeature { LV2_URID__map, &map };
    // The const_cast is needed because LV2_Feature carries its data as a non-const void pointer.
    LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    // This feature carries no data. It promises that no run call exceeds the maximum block length.
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // LV2 expects the feature array to end in a null pointer.
    const LV2_Feature* features[] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    Result result;
    LilvInstance* instance = lilv_plugin_instantiate (plugin, sampleRate, features);

    // On failure the Result goes back with ok false and latency -1.
    if (instance == nullptr)
    {
        std::fprintf (stderr, "the plug-in did not instantiate\n");
        return result;
    }

    LilvNode* audioPort = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlPort = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* atomPort = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputPort = lilv_new_uri (world, LV2_CORE__InputPort);

    const std::uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    // Indexed by port number and never resized after connection, so each connected address stays
    // valid.
    std::vector<float> controls (numPorts, 0.0f);
    // When the outer vectors grow, each inner vector is moved, which keeps its heap block. The
    // pointers already connected therefore stay valid.
    std::vector<std::vector<float>> audioIns, audioOuts;
    AtomBuffer atomIn (65536), atomOut (65536);
    // numPorts stands for "no latency port found".
    std::uint32_t latencyPort = numPorts;

    std::vector<float> defaults (numPorts, 0.0f);
    // lilv fills NaN for a port without a default; the control setup below turns that into 0.
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

    bool connected = true;

    for (std::uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool isInput = lilv_port_is_a (plugin, port, inputPort);

        if (lilv_port_is_a (plugin, port, audioPort))
        {
            // Each audio port gets its own zeroed blockSize buffer, kept in port order.
            auto& buffers = isInput ? audioIns : audioOuts;
            buffers.emplace_back (blockSize, 0.0f);
            lilv_instance_connect_port (instance, i, buffers.back().data());
        }
        else if (lilv_port_is_a (plugin, port, controlPort))
        {
            controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port (instance, i, &controls[i]);

            // Any control output counts as the latency port. If there are several, the last one
            // wins.
            if (! isInput)
                latencyPort = i;
        }
        else if (lilv_port_is_a (plugin, port, atomPort))
        {
            // Every atom input shares atomIn and every atom output shares atomOut.
            lilv_instance_connect_port (instance, i, (isInput ? atomIn : atomOut).sequence());
        }
        else
        {
            // An unknown port kind stays unconnected. Processing is then skipped and the run
            // reports not ok.
            std::fprintf (stderr, "port %u is of a kind this check does not know\n", i);
            connected = false;
        }
    }

    // Processing needs every port connected and at least one audio input and one audio output.
    if (connected && ! audioIns.empty() && ! audioOuts.empty())
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map);
        const LV2_URID patchSet = map.map (map.handle, LV2_PATCH__Set);
        const LV2_URID patchProperty = map.map (map.handle, LV2_PATCH__property);
        const LV2_URID patchValue = map.map (map.handle, LV2_PATCH__value);
        // The drive property's URI is the plug-in URI with ":input_gain" appended.
        const LV2_URID drivePropertyUrid = map.map (map.handle, (uri + ":input_gain").c_str());
        const LV2_URID chunk = map.map (map.handle, LV2_ATOM__Chunk);

        // activate comes before the first run, and deactivate follows the last.
        lilv_instance_activate (instance);

        for (int block = 0; block < numBlocks; ++block)
        {
            // The forge is pointed back at the start of the buffer every block, so the input
            // sequence is rebuilt each time. Blocks after the first hold an empty sequence.
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (atomIn.sequence()), atomIn.capacity());
            LV2_Atom_Forge_Frame sequenceFrame;
            // Unit 0 means event times are in audio frames.
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

            // The patch:Set goes out once, at frame 0 of block 0, so the new drive applies from
            // the first sample.
            if (block == 0)
            {
                LV2_Atom_Forge_Frame objectFrame;
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &objectFrame, 0, patchSet);
                lv2_atom_forge_key (&forge, patchProperty);
                lv2_atom_forge_urid (&forge, drivePropertyUrid);
                lv2_atom_forge_key (&forge, patchValue);
                lv2_atom_forge_float (&forge, drive);
                lv2_atom_forge_pop (&forge, &objectFrame);
            }

            // Popping the sequence frame writes the sequence's final size into its header.
            lv2_atom_forge_pop (&forge, &sequenceFrame);

            // Before each run the output sequence is reset to a Chunk spanning the whole buffer.
            // This tells the plug-in how much space it may write into. It has to be redone every
            // block because the plug-in overwrites the header with its own output.
            atomOut.sequence()->atom.size = atomOut.capacity() - static_cast<std::uint32_t> (sizeof (LV2_Atom));
            atomOut.sequence()->atom.type = chunk;

            for (int n = 0; n < blockSize; ++n)
            {
                // Time comes from the absolute sample index, so the sine continues without a jump
                // across block boundaries.
                const double t = static_cast<double> (block * blockSize + n) / sampleRate;
                // A 220 Hz sine at amplitude 0.3, fed identically to every audio input.
                const auto x = static_cast<float> (0.3 * std::sin (2.0 * M_PI * 220.0 * t));

                for (auto& in : audioIns)
                    in[static_cast<std::size_t> (n)] = x;
            }

            lilv_instance_run (instance, blockSize);
            // Only the first audio output is kept.
            result.output.insert (result.output.end(), audioOuts[0].begin(), audioOuts[0].end());
        }

        lilv_instance_deactivate (instance);
        result.ok = true;
    }

    // Read after the last block, so this is the value the plug-in wrote most recently.
    if (latencyPort < numPorts)
        result.latency = controls[latencyPort];

    lilv_node_free (audioPort);
    lilv_node_free (controlPort);
    lilv_node_free (atomPort);
    lilv_node_free (inputPort);
    lilv_instance_free (instance);
    return result;
}

// Skips the first half so the onset does not weigh in. For 48128 samples it averages the squares
// of samples 24064 onward.
double rmsOfSecondHalf (const std::vector<float>& samples)
{
    double sum = 0.0;
    const std::size_t start = samples.size() / 2;

    for (std::size_t i = start; i < samples.size(); ++i)
        sum += static_cast<double> (samples[i]) * samples[i];

    return std::sqrt (sum / static_cast<double> (samples.size() - start));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <bundle folder> <plug-in URI>\n", argv[0]);
        // Wrong usage exits with 2, apart from the 0 and 1 of pass and fail.
        return 2;
    }

    std::string bundle = argv[1];
    // A trailing slash makes the file URI name the bundle directory.
    if (bundle.back() != '/')
        bundle += '/';

    const std::string uri = argv[2];

    LilvWorld* world = lilv_world_new();
    LilvNode* bundleNode = lilv_new_file_uri (world, nullptr, bundle.c_str());
    lilv_world_load_bundle (world, bundleNode);

    LilvNode* uriNode = lilv_new_uri (world, uri.c_str());
    // The plug-in is looked up by URI among all plug-ins the world has loaded.
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    int failures = 0;

    if (plugin == nullptr)
    {
        std::fprintf (stderr, "lilv found no <%s> in %s\n", uri.c_str(), bundle.c_str());
        ++failures;
    }
    else
    {
        // Two independent instances: one with drive 0, one with drive 10.
        const Result clean = run (world, plugin, uri, 0.0f);
        const Result driven = run (world, plugin, uri, 10.0f);

        for (const auto* r : { &clean, &driven })
        {
            if (! r->ok)
            {
                ++failures;
                continue;
            }

            const bool finite = std::all_of (r->output.begin(), r->output.end(), [] (float x) { return std::isfinite (x); });
            const double rms = rmsOfSecondHalf (r->output);
            // The label 0 or 10 is chosen by which Result is being checked.
            std::printf ("drive %2d: output RMS %.4f, latency %g samples\n", r == &clean ? 0 : 10, rms, static_cast<double> (r->latency));

            // A pass needs every sample finite and an RMS strictly between 0.001 and 4. A 0.3 sine
            // passed through at unity would give about 0.21.
            if (! finite || ! (rms > 1.0e-3 && rms < 4.0))
            {
                std::fprintf (stderr, "the output is %s\n", finite ? "silent or too loud" : "not finite");
                ++failures;
            }
        }

        // Both outputs hold numBlocks × blockSize samples, so they line up sample for sample.
        if (clean.ok && driven.ok)
        {
            double largest = 0.0;

            for (std::size_t i = 0; i < clean.output.size(); ++i)
                largest = std::max (largest, std::abs (static_cast<double> (clean.output[i]) - driven.output[i]));

            std::printf ("largest difference between drives 0 and 10: %.4f\n", largest);

            // Drive counts as having changed the sound only if some sample differs by at least
            // 0.01.
            if (largest < 1.0e-2)
            {
                std::fprintf (stderr, "the drive sent as patch:Set did not change the sound\n");
                ++failures;
            }
        }
    }

    lilv_node_free (uriNode);
    lilv_node_free (bundleNode);
    lilv_world_free (world);

    std::printf ("lv2 process check: %s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
