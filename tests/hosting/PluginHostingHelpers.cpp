/*
 * Locates the bundles under test, gives each test run a private HOME, and provides the shared
 * steps of hosting the plug-in. Bundle lookup prefers a folder named in an environment variable
 * and otherwise uses the paths the build compiled in. PrivateHomeEnvironment uses that lookup
 * once, before any test, so LV2 scans find the bundle through ~/.lv2. HostedQuilma chains scan,
 * instantiate and instantiatePrepared, each returning nullptr after reporting a failure.
 * closeEditor deletes an editor only from a queued message.
 */
#include "PluginHostingHelpers.h"

#include <cstdlib>
#include <iostream>

// Lets gtest print the test parameter as VST3 or LV2 instead of raw bytes.
void PrintTo (PluginFormatKind kind, std::ostream* os)
{
    *os << (kind == PluginFormatKind::vst3 ? "VST3" : "LV2");
}

// Goes up three levels from the compiled-in binary path: the architecture folder, then Contents,
// then the bundle itself.
juce::File getBuiltVst3Bundle()
{
    // The binary sits in Quilma.vst3/Contents/<architecture>-linux/.
    return juce::File (QUILMA_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// Without the LV2 binary macro this returns an empty File, and callers read that as "no LV2
// bundle".
juce::File getBuiltLv2Bundle()
{
#ifdef QUILMA_LV2_BINARY
    return juce::File (QUILMA_LV2_BINARY).getParentDirectory();
#else
    return {};
#endif
}

namespace
{
/** The bundle of this name in the folder an environment variable names, or none. */
juce::File getBundleFromEnvironment (const char* variable, const char* bundleName)
{
    // A relative folder is resolved against the current working directory, so setting the variable
    // to pkg gives <cwd>/pkg/Quilma.lv2. An unset or empty variable gives an empty File.
    const auto folder = juce::SystemStats::getEnvironmentVariable (variable, {});
    return folder.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (folder).getChildFile (bundleName);
}

const char* const vst3FolderVariable = "QUILMA_HOSTING_VST3_DIR";
const char* const lv2FolderVariable = "QUILMA_HOSTING_LV2_DIR";
} // namespace

juce::File getVst3BundleUnderTest()
{
    // When the variable is set it wins even if the bundle is absent there;
    // PrivateHomeEnvironment::SetUp then fails on the missing bundle.
    const auto fromEnvironment = getBundleFromEnvironment (vst3FolderVariable, "Quilma.vst3");
    return fromEnvironment != juce::File() ? fromEnvironment : getBuiltVst3Bundle();
}

juce::File getLv2BundleUnderTest()
{
    const auto fromEnvironment = getBundleFromEnvironment (lv2FolderVariable, "Quilma.lv2");
    return fromEnvironment != juce::File() ? fromEnvironment : getBuiltLv2Bundle();
}

juce::String getPluginIdentifier (PluginFormatKind kind)
{
    // A VST3 plug-in is found by its bundle's file path, an LV2 plug-in by its URI.
    return kind == PluginFormatKind::vst3 ? getVst3BundleUnderTest().getFullPathName() : juce::String (QUILMA_LV2_URI);
}

//==============================================================================
void PrivateHomeEnvironment::SetUp()
{
    // Kept for TearDown; an empty value is not put back.
    previousHome = juce::String::fromUTF8 (std::getenv ("HOME"));

    const auto vst3 = getVst3BundleUnderTest();
    const auto lv2 = getLv2BundleUnderTest();

    std::cout << "Plug-ins under test: " << vst3.getFullPathName() << ", "
              << (lv2 == juce::File() ? juce::String ("no LV2") : lv2.getFullPathName()) << std::endl;

    ASSERT_TRUE (vst3.getChildFile ("Contents").isDirectory()) << "no VST3 bundle at " << vst3.getFullPathName();

    if (lv2 != juce::File())
    {
        ASSERT_TRUE (lv2.getChildFile ("manifest.ttl").existsAsFile()) << "no LV2 bundle at " << lv2.getFullPathName();
    }

    // This only picks an unused temporary name. Creating .lv2 below it also creates the home
    // folder itself.
    home = juce::File::createTempFile ("quilma-hosting-home");
    ASSERT_TRUE (home.getChildFile (".lv2").createDirectory().wasOk());

    const juce::StringArray systemLv2Folders { "/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib64/lv2", "/usr/local/lib64/lv2" };

    // Only the bundle's direct parent is compared, so a bundle at /usr/lib/lv2/Quilma.lv2 is left
    // where it is, while one anywhere else is linked.
    if (lv2 != juce::File() && ! systemLv2Folders.contains (lv2.getParentDirectory().getFullPathName()))
    {
        // An existing link of this name is replaced.
        ASSERT_TRUE (lv2.createSymbolicLink (home.getChildFile (".lv2/Quilma.lv2"), true));
    }

    // HOME changes only after the link is in place, so any later LV2 search already sees the
    // private ~/.lv2.
    ASSERT_EQ (setenv ("HOME", home.getFullPathName().toRawUTF8(), 1), 0);
}

void PrivateHomeEnvironment::TearDown()
{
    if (previousHome.isNotEmpty())
        setenv ("HOME", previousHome.toRawUTF8(), 1);

    // Links are removed, not followed, so the built bundle stays.
    home.deleteRecursively (false);
}

//==============================================================================
void HostedQuilma::SetUp()
{
    if (GetParam() == PluginFormatKind::vst3)
        format = std::make_unique<juce::VST3PluginFormat>();
#if JUCE_PLUGINHOST_LV2
    else
        format = std::make_unique<juce::LV2PluginFormat>();
#endif

    // This is only reached for LV2 in a build without LV2 hosting.
    if (format == nullptr)
        GTEST_SKIP() << "this build hosts no such format";
}

std::unique_ptr<juce::PluginDescription> HostedQuilma::scan()
{
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, getPluginIdentifier (GetParam()));

    // Both zero matches and several matches count as a failure, and the count is reported.
    if (found.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in for " << getPluginIdentifier (GetParam()) << ", found " << found.size();
        return {};
    }

    // Takes the description out of the OwnedArray so it is not deleted with the array.
    return std::unique_ptr<juce::PluginDescription> (found.removeAndReturn (0));
}

std::unique_ptr<juce::AudioPluginInstance> HostedQuilma::instantiate (double sampleRate, int blockSize)
{
    const auto description = scan();

    if (description == nullptr)
        return {};

    juce::String error;
    auto instance = format->createInstanceFromDescription (*description, sampleRate, blockSize, error);

    if (instance == nullptr)
        ADD_FAILURE() << "could not instantiate: " << error;

    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> HostedQuilma::instantiatePrepared (double sampleRate, int blockSize)
{
    auto instance = instantiate (sampleRate, blockSize);

    if (instance != nullptr)
        prepare (*instance, sampleRate, blockSize);

    return instance;
}

void prepare (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    // The rate and block size are set before prepareToPlay, as a host does.
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    // Names are compared at up to 64 characters, and the first match is returned. The format's
    // bypass is skipped so that "Bypass" finds the plug-in's own parameter.
    for (auto* parameter : instance.getParameters())
        if (parameter != instance.getBypassParameter() && parameter->getName (64) == name)
            return parameter;

    return nullptr;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void closeEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    if (editor == nullptr)
        return;

    editor->setVisible (false);
    pumpMessages (20);

    bool closed = false;
    // The lambda captures locals by reference. That is valid only because the loop below does not
    // return until the lambda has run.
    juce::MessageManager::callAsync ([&editor, &closed] {
        editor.reset();
        closed = true;
    });

    // Pumps 1 ms at a time until the queued deletion has happened.
    while (! closed)
        pumpMessages (1);
}
