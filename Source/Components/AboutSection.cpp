/*
 * Builds and lays out the about panel: a title carrying the version, a notice block, and mail and
 * web link buttons, all in one font height. The constructor fills the children and resized stacks
 * them on rows lineHeight tall below topMargin.
 */
#include "AboutSection.h"

// The version text also goes into the mail link's subject parameter.
AboutSection::AboutSection (const juce::String& versionText)
    : mailLink (supportAddress,
                juce::URL (juce::String ("mailto:") + supportAddress)
                    .withParameter ("subject", "Quilma Version:" + versionText)),
      webLink (webAddress, juce::URL (juce::String ("https://") + webAddress))
{
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (mailLink);
    addAndMakeVisible (noticeLabel);
    addAndMakeVisible (webLink);

    const juce::Font font ((float) textHeight);

    titleLabel.setFont (font);
    noticeLabel.setFont (font);
    mailLink.setFont (font, false, juce::Justification::left);
    webLink.setFont (font, false, juce::Justification::left);

    titleLabel.setText ("Halvorn Quilma\nVersion: " + versionText, juce::dontSendNotification);
    noticeLabel.setText ("Copyright (c) Halvorn.\n"
                         "Licensed under GPL-3.0-or-later.\n"
                         "\n"
                         "Built with JUCE and Eigen.",
                         juce::dontSendNotification);

    setSize (200, 160);
}

AboutSection::~AboutSection() = default;

void AboutSection::resized()
{
    // The title fills rows 0 and 1, the notice rows 3 to 7, and the links rows 9 and 10, indented
    // 5 px more; with the defaults the web link spans y 130 to 142 in the 160 px panel.
    const auto rowWidth = getWidth() - 20;

    titleLabel.setBounds (10, topMargin, rowWidth, 2 * lineHeight);
    noticeLabel.setBounds (10, 3 * lineHeight + topMargin, rowWidth, 5 * lineHeight);
    mailLink.setBounds (15, 9 * lineHeight + topMargin, rowWidth, lineHeight);
    webLink.setBounds (15, 10 * lineHeight + topMargin, rowWidth, lineHeight);
}
