/*
 * Runs the preamp's signal path over a host block, in pieces of at most maxChunkSize samples.
 * Silence is tracked frame by frame: once the input has been silent for the tail length, the
 * output fades to zero and the chain idles, resetting its state and clearing silent input until
 * sound returns. Sounding stretches get the noise floor, go to the network rate, pass through
 * drive gain, the oversampled networks, DC blockers, compensation and output gain, are crossfaded
 * with a delayed dry copy while bypass changes, and return to the host rate. A change of
 * oversampling fades out, switches, mutes for the new delay, then fades in.
 */
#include "PreampChain.h"

#include "ParameterLaws.h"

#include <cmath>
#include <utility>

namespace
{
// Finite input beyond ±1e6 is clamped to this value in sanitise.
constexpr float maxInputMagnitude = 1.0e6f;
// Chunks never drop below this size: a host maximum of 128 still gives maxChunkSize 512.
constexpr int minimumChunkSize = 512;

// A host may set a parameter to NaN; the glide then holds the target it had.
void setTarget (double& target, float value) noexcept
{
    if (std::isfinite (value))
        target = static_cast<double> (value);
}
} // namespace

PreampChain::PreampChain (Networks& networksToRun)
    : networks (networksToRun)
{
    // Gives the buffers a stereo, 512-sample size and sets the tail length at the default host
    // rate before any prepare.
    reserveBuffers (2, minimumChunkSize);
    setTail (hostRate);
}

// The target and the current value become equal, so nothing glides; a NaN keeps the previous
// target.
void PreampChain::jumpTo (const Settings& settings) noexcept
{
    setTarget (driveTarget, settings.drive);
    setTarget (outputGainTarget, settings.outputGainDecibels);
    drive = driveTarget;
    outputGainDecibels = outputGainTarget;
}

void PreampChain::prepare (double newHostRate, int maximumBlockSize, int numChannels, int oversampling)
{
    maxChunkSize = juce::jmax (minimumChunkSize, maximumBlockSize);
    // The resampler is prepared for the larger of the 2x and 4x oversampler delays, so either
    // factor fits. The oversampler then gets room for the most network-rate samples a chunk can
    // become.
    resampler.prepare (newHostRate, maxChunkSize,
                       juce::jmax (oversampler.getLatencySamples (2), oversampler.getLatencySamples (4)));
    oversampler.prepare (resampler.getMaximumModelSamples());
    requestedOversampling = oversampling;
    switchOversampling (oversampling);
    // At least one sample, so the fade share below never divides by zero.
    switchFadeSamples = juce::jmax (1, static_cast<int> (std::ceil (oversamplingSwitchFadeSeconds * newHostRate)));
    switchFadeLeft = 0;
    switchMuteLeft = 0;
    switchFadingOut = false;
    noiseFloor.prepare (newHostRate, maxChunkSize);

    const double networkRate = resampler.getModelRate();
    // The share moves once per network-rate sample, so it crosses from 0 to 1 in
    // bypassCrossfadeSeconds at any host rate.
    processedShareStep = static_cast<float> (1.0 / (bypassCrossfadeSeconds * networkRate));
    glideRetain = ParameterLaws::glideRetainPerSample (networkRate);

    for (auto& b : dcBlockers)
        b.prepare (networkRate);

    // Playback starts in the state the switch is in; only a change while playing crossfades.
    startWithoutCrossfade = true;

    // Never fewer than two channels, as in the constructor.
    reserveBuffers (juce::jmax (2, numChannels), maxChunkSize);
    setTail (newHostRate);
}

void PreampChain::setTail (double newHostRate)
{
    hostRate = newHostRate;
    // The resampler's delay is added so the tail also covers the samples still inside the
    // resampling path when the input falls silent.
    tailSamples = static_cast<int> (std::ceil (tailSeconds * hostRate)) + resampler.getLatencySamples();
    tailFadeSamples = juce::jmax (1, static_cast<int> (std::ceil (tailFadeSeconds * hostRate)));
    // Keeps a running silence count within a tail that has just been shortened.
    silentSamples = juce::jmin (silentSamples, tailSamples);
}

void PreampChain::reserveBuffers (int numChannels, int maximumBlockSize)
{
    maxChunkSize = juce::jmax (minimumChunkSize, maximumBlockSize);
    // Network-rate buffers take the larger of a chunk and the resampler's most samples per chunk,
    // because a host at 32000 runs the networks at 48000 and a chunk grows.
    const int maxModelSamples = juce::jmax (maxChunkSize, resampler.getMaximumModelSamples());

    modelBuffer.setSize (numChannels, maxModelSamples, false, true, false);
    dryBuffer.setSize (2, maxModelSamples, false, true, false);

    // The gain vectors only grow, so a later, smaller prepare keeps the larger allocation.
    for (auto* v : { &driveGains, &outputGains })
        v->resize ((size_t) juce::jmax ((int) v->size(), maxModelSamples));

    // Tail gains are per host sample, so a chunk's worth is enough.
    tailGains.resize ((size_t) juce::jmax ((int) tailGains.size(), maxChunkSize));
}

void PreampChain::resetNetworks() noexcept
{
    for (auto& model : networks)
    {
        // Zeroes each channel network's recurrent state and the activations the editor draws.
        model.hiddenState.setZero();

        for (auto& a : model.activations)
            a.store (0.0f, std::memory_order_relaxed);
    }

    oversampler.resetNetworks();

    // A network restarts from silence, so the filter that follows it does too.
    for (auto& b : dcBlockers)
        b.reset();
}

void PreampChain::switchOversampling (int factor) noexcept
{
    // Only a real change resets the resampler, the networks and the tail, since the new path has a
    // different delay.
    if (factor != oversampler.getFactor())
    {
        oversampler.setFactor (factor);
        resampler.setNetworkDelay (oversampler.getLatencySamples (oversampler.getFactor()));
        resampler.reset();
        resetNetworks();
        setTail (hostRate);
    }

    // Stored on every call, for updateLatency to read from the message thread.
    latency.store (resampler.getLatencySamples(), std::memory_order_relaxed);
}

// The networks, the resampler and the noise shaping restart from rest, so sound after idling
// starts clean.
void PreampChain::startIdling() noexcept
{
    idle = true;
    resetNetworks();
    resampler.reset();
    noiseFloor.reset();
}

//==============================================================================
void PreampChain::process (juce::AudioBuffer<float>& buffer, const Settings& settings) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    setTarget (driveTarget, settings.drive);
    setTarget (outputGainTarget, settings.outputGainDecibels);

    // Only on the first block after prepare: the share jumps to the switch's state instead of
    // crossfading.
    if (std::exchange (startWithoutCrossfade, false))
        processedShare = settings.bypassed ? 0.0f : 1.0f;

    // Any other factor is ignored, and the last valid request stands.
    if (settings.oversampling == 1 || settings.oversampling == 2 || settings.oversampling == 4)
        requestedOversampling = settings.oversampling;

    channelMode = (numChannels == 1 || settings.mono) ? 1 : 2;

    // A block of 1300 with maxChunkSize 512 runs as 512, 512 and 276.
    for (int start = 0; start < numSamples; start += maxChunkSize)
        processChunk (buffer, start, juce::jmin (maxChunkSize, numSamples - start), settings);
}

void PreampChain::processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                const Settings& settings) noexcept
{
    const int end = startSample + numSamples;
    int i = startSample;

    while (i < end)
    {
        if (idle)
        {
            // Nothing sounds, so the glides and the crossfade may as well be where they are going.
            drive = driveTarget;
            outputGainDecibels = outputGainTarget;
            processedShare = settings.bypassed ? 0.0f : 1.0f;
            switchOversampling (requestedOversampling);
            switchFadeLeft = 0;
            switchMuteLeft = 0;
            switchFadingOut = false;

            // Silent frames are skipped and overwritten with zeros. The first sounding frame ends
            // idling and restarts the silence count, and the loop goes on to process from that
            // frame.
            const int silenceStart = i;

            while (i < end && isSilentFrame (buffer, i))
                ++i;

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.clear (c, silenceStart, i - silenceStart);

            if (i < end)
            {
                idle = false;
                silentSamples = 0;
            }

            continue;
        }

        // Sound, up to the end of the chunk or the end of the tail, whichever comes first. The
        // tail's last samples fade to zero; a sound that returns before its end lifts the fade.
        // A change of oversampling fades out, switches between two samples, and fades in.
        const int soundStart = i;
        // fades marks a stretch that needs tailGains applied; switches ends the stretch on the
        // last fade-out sample.
        bool fades = false, switches = false;

        while (i < end && ! idle && ! switches)
        {
            silentSamples = isSilentFrame (buffer, i) ? silentSamples + 1 : 0;
            const int left = tailSamples - silentSamples;
            // Full gain until fewer than tailFadeSamples remain, then linear: with tailFadeSamples
            // at 100 and 40 samples left, the gain is 0.4.
            float gain = left >= tailFadeSamples ? 1.0f : static_cast<float> (juce::jmax (0, left)) / static_cast<float> (tailFadeSamples);

            // A new request starts a fade-out only when no switch is already under way.
            if (! switchFadingOut && switchFadeLeft == 0 && switchMuteLeft == 0 && requestedOversampling != oversampler.getFactor())
            {
                switchFadingOut = true;
                switchFadeLeft = switchFadeSamples;
            }

            if (switchMuteLeft > 0)
            {
                --switchMuteLeft;
                gain = 0.0f;
            }
            else if (switchFadeLeft > 0)
            {
                --switchFadeLeft;
                // With switchFadeSamples 4, a fade-out gives 0.75, 0.5, 0.25, 0, and a fade-in
                // gives 0.25, 0.5, 0.75, 1.
                const float share = static_cast<float> (switchFadeLeft) / static_cast<float> (switchFadeSamples);
                gain *= switchFadingOut ? share : 1.0f - share;
                // The stretch ends on the last fade-out sample, so the whole fade-out runs through
                // the old factor.
                switches = switchFadingOut && switchFadeLeft == 0;
            }

            tailGains[(size_t) (i - soundStart)] = gain;
            fades = fades || gain < 1.0f;
            // Idles once the tail is used up; that last sample still belongs to this stretch.
            idle = left <= 0;
            ++i;
        }

        const int length = i - soundStart;

        // A non-finite sample from the host would stick in the filters and the recurrent state
        // forever; it is replaced here, after the silence check has counted it as sound.
        sanitise (buffer, soundStart, length);
        processSound (buffer, soundStart, length, settings);

        // Applied only when some sample in the stretch is below full gain.
        if (fades)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, soundStart), tailGains.data(), length);

        if (switches)
        {
            // The switch happens between stretches, after the old path has produced its last,
            // silent, sample.
            switchOversampling (requestedOversampling);
            switchFadingOut = false;
            switchFadeLeft = switchFadeSamples;

            // The new path starts from rest: it fades in once its first samples come through.
            switchMuteLeft = getLatencySamples();
        }

        // Done after the stretch was processed, so the tail's last samples have passed through the
        // networks before they are cleared.
        if (idle)
            startIdling();
    }
}

void PreampChain::processSound (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                const Settings& settings) noexcept
{
    const int numChannels = buffer.getNumChannels();
    // Two network channels only in stereo mode; one otherwise, or none for a buffer with no
    // channels.
    const int numModelChannels = (numChannels >= 2 && channelMode == 2) ? 2 : juce::jmin (numChannels, 1);

    const float targetShare = settings.bypassed ? 0.0f : 1.0f;
    // Both flags are false while the share is between 0 and 1, and then the crossfade runs.
    const bool fullyBypassed = settings.bypassed && processedShare == 0.0f;
    const bool fullyProcessed = ! settings.bypassed && processedShare == 1.0f;

    float* hostChannels[ModelRateResampler::maxChannels] {};
    float* modelChannels[ModelRateResampler::maxChannels] {};

    for (int c = 0; c < juce::jmin (numChannels, ModelRateResampler::maxChannels); ++c)
        hostChannels[c] = buffer.getWritePointer (c, startSample);

    for (int c = 0; c < numModelChannels; ++c)
        modelChannels[c] = modelBuffer.getWritePointer (c);

    // The noise floor is added at the host rate before resampling, so the dry copy carries it too,
    // except when fully bypassed.
    if (! fullyBypassed)
        noiseFloor.add (hostChannels, numChannels, numSamples, settings.noiseSuppressed);

    // The count of network-rate samples returned can differ from numSamples when the two rates
    // differ.
    const int numModelSamples = resampler.toModelRate (hostChannels, numModelChannels, numSamples, modelChannels);

    // The dry signal, lined up with what the networks return.
    oversampler.delayDry (modelChannels, dryBuffer.getArrayOfWritePointers(), numModelChannels, numModelSamples);

    if (fullyBypassed)
    {
        // The bypassed signal still goes through both resamplers and the dry delay, so its delay
        // matches the processed path and the reported latency.
        for (int c = 0; c < numModelChannels; ++c)
            modelBuffer.copyFrom (c, 0, dryBuffer, c, 0, numModelSamples);

        // The glides keep moving and the networks reset on every bypassed block, so leaving bypass
        // starts from rest at the current targets.
        advanceGlides (numModelSamples);
        resetNetworks();
    }
    else
    {
        applyGains (modelChannels, numModelChannels, numModelSamples);

        if (! fullyProcessed)
        {
            crossfade (numModelChannels, numModelSamples, targetShare);

            // Once the crossfade reaches fully dry, the networks are reset as in the bypassed
            // branch.
            if (processedShare == 0.0f)
                resetNetworks();
        }
    }

    resampler.fromModelRate (modelChannels, numModelChannels, numModelSamples, hostChannels, numSamples);

    // In mono mode, the one processed channel is copied to every other channel.
    if (channelMode == 1)
        for (int c = 1; c < numChannels; ++c)
            buffer.copyFrom (c, startSample, buffer, 0, startSample, numSamples);
}

void PreampChain::applyGains (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto runNetworks = [&] {
        oversampler.process (networks, channels, numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            dcBlockers[(size_t) c].process (channels[c], numSamples);
    };

    // With both glides settled, one gain serves the whole block. Drive 10 gives 10^1.9 ≈ 79.4
    // going in and 1/79.4 ≈ 0.0126 coming back; drive 0 gives about 0.25 and 3.98.
    if (drive == driveTarget && outputGainDecibels == outputGainTarget)
    {
        const float inputGain = ParameterLaws::driveGain (static_cast<float> (drive));
        const float compensation = 1.0f / inputGain;
        const float outputGain = ParameterLaws::outputGain (static_cast<float> (outputGainDecibels));

        // A gain of exactly 1 skips its multiply.
        if (inputGain != 1.0f)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::multiply (channels[c], inputGain, numSamples);

        runNetworks();

        if (compensation != 1.0f)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::multiply (channels[c], compensation, numSamples);

        // Applied before the return stream, so the gain travels with the samples it belongs to.
        if (outputGain != 1.0f)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::multiply (channels[c], outputGain, numSamples);

        return;
    }

    // Gliding: every sample has gains of its own, and the compensation is the exact inverse of
    // the drive gain the same sample went in with.
    for (int i = 0; i < numSamples; ++i)
    {
        // Both glides step on every sample even after one has landed; glideStep simply returns the
        // target from then on.
        drive = ParameterLaws::glideStep (drive, driveTarget, glideRetain);
        outputGainDecibels = ParameterLaws::glideStep (outputGainDecibels, outputGainTarget, glideRetain);
        driveGains[(size_t) i] = ParameterLaws::driveGain (static_cast<float> (drive));
        outputGains[(size_t) i] = ParameterLaws::outputGain (static_cast<float> (outputGainDecibels));
    }

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::multiply (channels[c], driveGains.data(), numSamples);

    runNetworks();

    // Divides by the drive gain of the same sample, then applies that sample's output gain.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            channels[c][i] = channels[c][i] * (1.0f / driveGains[(size_t) i]) * outputGains[(size_t) i];
}

void PreampChain::advanceGlides (int numSamples) noexcept
{
    // Stops early once both glides have landed.
    for (int i = 0; i < numSamples && (drive != driveTarget || outputGainDecibels != outputGainTarget); ++i)
    {
        drive = ParameterLaws::glideStep (drive, driveTarget, glideRetain);
        outputGainDecibels = ParameterLaws::glideStep (outputGainDecibels, outputGainTarget, glideRetain);
    }
}

void PreampChain::crossfade (int numChannels, int numSamples, float targetShare) noexcept
{
    // The share moves linearly; a smoothstep of it weights the two signals, so the fade starts
    // and ends without a corner.
    float* const* wet = modelBuffer.getArrayOfWritePointers();
    const float* const* dry = dryBuffer.getArrayOfReadPointers();
    float share = processedShare;

    for (int i = 0; i < numSamples; ++i)
    {
        share = targetShare > share ? juce::jmin (targetShare, share + processedShareStep)
                                    : juce::jmax (targetShare, share - processedShareStep);
        // Smoothstep: a share of 0.25 gives 0.0625 × 2.5 ≈ 0.156, and a share of 0.5 gives 0.5.
        // Its slope is zero at both 0 and 1.
        const float weight = share * share * (3.0f - 2.0f * share);

        // Writes the mix over the processed signal in place.
        for (int c = 0; c < numChannels; ++c)
            wet[c][i] = weight * wet[c][i] + (1.0f - weight) * dry[c][i];
    }

    processedShare = share;
}

bool PreampChain::isSilentFrame (const juce::AudioBuffer<float>& buffer, int index) noexcept
{
    // A NaN compares unequal to zero, so it counts as sound.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (! (buffer.getReadPointer (c)[index] == 0.0f))
            return false;

    // Every channel was exactly zero; -0.0 also compares equal to zero.
    return true;
}

void PreampChain::sanitise (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* data = buffer.getWritePointer (c, startSample);

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = data[i];

            // NaN and infinities become 0, and finite values beyond the limit keep their sign, so
            // -3e7 becomes -1e6.
            if (! std::isfinite (x))
                data[i] = 0.0f;
            else if (std::abs (x) > maxInputMagnitude)
                data[i] = std::copysign (maxInputMagnitude, x);
        }
    }
}
