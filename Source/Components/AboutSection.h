#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Content of the about window: product and version, the maker's notice and two links. */
class AboutSection : public juce::Component
{
public:
    explicit AboutSection (const juce::String& versionText);
    ~AboutSection() override;

    void resized() override;

    static constexpr const char* supportAddress = "support@example.com";
    static constexpr const char* webAddress = "www.example.com";

    juce::Label titleLabel;
    juce::HyperlinkButton mailLink;
    juce::Label noticeLabel;
    juce::HyperlinkButton webLink;

    int textHeight = 12;
    int lineHeight = 12;
    int topMargin = 10;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutSection)
};
