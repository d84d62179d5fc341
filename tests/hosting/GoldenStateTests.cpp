#include "GoldenStates.h"
#include "PluginHostingHelpers.h"

#include <map>

// What hosts saved from each release's VST3 and LV2 (tests/data/golden/<version>/vst3 and lv2),
// loaded into the plug-ins of this build as a host reopening the project would: every parameter
// the host sees must come back exactly as that release reported it, and any parameter added since
// must sit at its default. The sound of these states is checked by the unit tests.

namespace
{
struct GoldenSetting
{
    const char* name;
    std::vector<std::pair<const char*, float>> normalisedValues; // parameters left out keep their defaults
};

// Drive 0, 5 and 10; output gain -15, 0.001 (its default) and +15 dB; bypass on; noise
// suppression off. The last two also move drive and gain, so that a state whose switch is read
// but whose other values are dropped shows.
const std::vector<GoldenSetting> goldenSettings {
    { "defaults", {} },
    { "drive0-gain-15", { { "Drive", 0.0f }, { "Output Gain", 0.0f } } },
    { "drive5", { { "Drive", 0.5f } } },
    { "drive10-gain+15", { { "Drive", 1.0f }, { "Output Gain", 1.0f } } },
    { "bypass-on", { { "Drive", 0.75f }, { "Output Gain", 0.3f }, { "Bypass", 1.0f } } },
    { "noise-suppression-off", { { "Drive", 0.25f }, { "Output Gain", 0.6f }, { "Noise Supression", 0.0f } } },
};

const char* folderOf (PluginFormatKind kind) { return kind == PluginFormatKind::vst3 ? "vst3" : "lv2"; }
const char* extensionOf (PluginFormatKind kind) { return kind == PluginFormatKind::vst3 ? ".vst3state" : ".ttl"; }

/** Makes instances from a fresh format object, as a host that has just started does. */
class GoldenHost
{
public:
    explicit GoldenHost (PluginFormatKind kind) : formatKind (kind)
    {
        if (kind == PluginFormatKind::vst3)
            format = std::make_unique<juce::VST3PluginFormat>();
#if JUCE_PLUGINHOST_LV2
        else
            format = std::make_unique<juce::LV2PluginFormat>();
#endif
    }

    bool hasFormat() const { return format != nullptr; }

    std::unique_ptr<juce::AudioPluginInstance> create()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, getPluginIdentifier (formatKind));

        if (found.size() != 1)
        {
            ADD_FAILURE() << "expected one plug-in for " << getPluginIdentifier (formatKind) << ", found " << found.size();
            return {};
        }

        juce::String error;
        auto instance = format->createInstanceFromDescription (*found[0], 48000.0, blockSize, error);

        if (instance == nullptr)
            ADD_FAILURE() << "could not instantiate: " << error;
        else
            instance->prepareToPlay (48000.0, blockSize);

        return instance;
    }

    static constexpr int blockSize = 512;

private:
    PluginFormatKind formatKind;
    std::unique_ptr<juce::AudioPluginFormat> format;
};

/** LV2 carries parameter changes with the audio, and reports restored values from its next run. */
void runAFewBlocks (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> buffer (2, GoldenHost::blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < 4; ++i)
    {
        buffer.clear();
        instance.processBlock (buffer, midi);
    }

    pumpMessages (50);
}

juce::String nameOf (juce::AudioProcessorParameter& parameter) { return parameter.getName (64); }

/** What the host stores with automation and projects: the VST3 parameter's number, the LV2
    parameter's URI or port symbol. */
juce::String idOf (juce::AudioProcessorParameter& parameter)
{
    auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter);
    return hosted != nullptr ? hosted->getParameterID() : juce::String();
}

juce::AudioProcessorParameter* parameterWithId (juce::AudioPluginInstance& instance, const juce::String& id)
{
    for (auto* parameter : instance.getParameters())
        if (idOf (*parameter) == id)
            return parameter;

    return nullptr;
}

juce::MemoryBlock loadState (juce::AudioPluginInstance& instance, const juce::File& file)
{
    juce::MemoryBlock state;
    EXPECT_TRUE (file.loadFileAsData (state)) << file.getFullPathName();
    instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    runAFewBlocks (instance);
    return state;
}

void checkFormat (PluginFormatKind kind)
{
    GoldenHost host (kind);

    if (! host.hasFormat())
        GTEST_SKIP() << "this build hosts no such format";

    if (quilma_golden::isWriting())
        GTEST_SKIP() << "writing golden states";

    int numFiles = 0;

    for (const auto& release : quilma_golden::releaseDirectories())
    {
        struct Expected
        {
            juce::String name;
            float value;
        };

        // file name -> the host's parameter ID -> what the host showed after loading the file
        std::map<juce::String, std::map<juce::String, Expected>> expected;

        for (const auto& row : quilma_golden::readTable (release.getChildFile ("hosted.tsv")))
        {
            ASSERT_EQ (row.size(), 4) << row.joinIntoString ("|");
            expected[row[0]][row[1]] = { row[2], quilma_golden::parseExactly (row[3]) };
        }

        for (const auto& [fileName, parameters] : expected)
        {
            if (! fileName.startsWith (juce::String (folderOf (kind)) + "/"))
                continue;

            SCOPED_TRACE (release.getFileName() + "/" + fileName);
            ++numFiles;

            auto instance = host.create();
            ASSERT_NE (instance, nullptr);
            loadState (*instance, release.getChildFile (fileName));

            // Hosts find parameters by these IDs in saved projects, so none may go missing; the
            // names are only shown, and may change.
            for (const auto& [id, parameter] : parameters)
            {
                auto* loaded = parameterWithId (*instance, id);
                ASSERT_NE (loaded, nullptr) << "no parameter " << id << " (" << parameter.name << ")";
                EXPECT_EQ (loaded->getValue(), parameter.value) << id << " (" << parameter.name << ")";
            }

            for (auto* parameter : instance->getParameters())
                if (parameters.count (idOf (*parameter)) == 0)
                {
                    EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << "added since: " << idOf (*parameter) << " (" << nameOf (*parameter) << ")";
                }
        }
    }

    EXPECT_GE (numFiles, static_cast<int> (goldenSettings.size()));
}
} // namespace

//==============================================================================
TEST (GoldenStates, EveryReleasesVst3StateLoadsWithEveryParameter)
{
    checkFormat (PluginFormatKind::vst3);
}

TEST (GoldenStates, EveryReleasesLv2StateLoadsWithEveryParameter)
{
    checkFormat (PluginFormatKind::lv2);
}

// Run only with QUILMA_GOLDEN_WRITE_DIR=tests/data/golden/<version>: saves each setting from both
// formats of this build, reloads it into a fresh instance and records what the host then sees.
TEST (GoldenStates, WriteThisBuildsStates)
{
    const auto folder = quilma_golden::writeDirectory();

    if (folder == juce::File())
        GTEST_SKIP() << "set QUILMA_GOLDEN_WRITE_DIR to write golden states";

    juce::String table = "# state file\tthe host's parameter ID\tits name\tnormalised value the host reads after loading the file\n";

    for (const auto kind : { PluginFormatKind::vst3, PluginFormatKind::lv2 })
    {
        GoldenHost host (kind);
        ASSERT_TRUE (host.hasFormat());
        ASSERT_TRUE (folder.getChildFile (folderOf (kind)).createDirectory().wasOk());

        for (const auto& setting : goldenSettings)
        {
            SCOPED_TRACE (setting.name);
            const auto fileName = juce::String (folderOf (kind)) + "/" + setting.name + extensionOf (kind);

            {
                auto instance = host.create();
                ASSERT_NE (instance, nullptr);

                // The plug-in's own parameters: LV2 hosts also show the host bypass as "Bypass".
                for (const auto& [name, value] : setting.normalisedValues)
                {
                    auto* parameter = findParameter (*instance, name);
                    ASSERT_NE (parameter, nullptr) << name;
                    parameter->setValueNotifyingHost (value);
                }

                runAFewBlocks (*instance);

                juce::MemoryBlock state;
                instance->getStateInformation (state);
                ASSERT_GT (state.getSize(), 0u);
                ASSERT_TRUE (folder.getChildFile (fileName).replaceWithData (state.getData(), state.getSize()));
            }

            auto reloaded = host.create();
            ASSERT_NE (reloaded, nullptr);
            loadState (*reloaded, folder.getChildFile (fileName));

            for (const auto& [name, value] : setting.normalisedValues)
                EXPECT_NEAR (findParameter (*reloaded, name)->getValue(), value, 1.0e-3f) << name;

            for (auto* parameter : reloaded->getParameters())
            {
                ASSERT_TRUE (idOf (*parameter).isNotEmpty()) << nameOf (*parameter);
                table << fileName << "\t" << idOf (*parameter) << "\t" << nameOf (*parameter) << "\t"
                      << quilma_golden::formatExactly (parameter->getValue()) << "\n";
            }
        }
    }

    ASSERT_TRUE (folder.getChildFile ("hosted.tsv").replaceWithText (table));
}
