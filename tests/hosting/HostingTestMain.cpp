#include "PluginHostingHelpers.h"

namespace
{
/** Runs the tests from inside a JUCE application, as a real host runs: only then does the
    framework prepare Xlib for several threads and keep its harmless errors (the plug-in's
    editor asks for window-manager atoms a bare X server does not have) from ending the process.
*/
class HostingTestApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Quilma Hosting Tests"; }
    const juce::String getApplicationVersion() override { return QUILMA_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        setApplicationReturnValue (RUN_ALL_TESTS());
        quit();
    }

    void shutdown() override {}
};

juce::JUCEApplicationBase* createHostingTestApplication()
{
    return new HostingTestApplication();
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new PrivateHomeEnvironment());

    juce::JUCEApplicationBase::createInstance = &createHostingTestApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
