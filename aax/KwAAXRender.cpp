/*
 * Runs the host's native process calls for every instance in a block. renderAudioMono and
 * renderAudioStereo pass the instance range to render, which takes each instance's adapter from
 * the context's effect field and calls renderBlock. renderBlock first copies the block's MIDI
 * packets into the adapter's preallocated VST event list and dispatches them. It then runs the
 * plug-in's processReplacing, or copies input to output when bypassed or when the plug-in has no
 * processing.
 */
#include "aax/KwAAXWrapper.h"

#include <cstring>

void KwAAXWrapperParameters::renderBlock(const KwAAXContext& context, bool mono)
{
    if (context.midiIn)
    {
        const AAX_CMidiStream* stream = context.midiIn->GetNodeBuffer();
        if (stream && stream->mBuffer && stream->mBufferSize > 0)
        {
            for (uint32_t i = 0; i < stream->mBufferSize; ++i)
            {
                // At most capacity (kMaxMidiEvents) packets per block; count restarts at 0 below,
                // so each block fills the list from event 0.
                if (midiIn.count >= midiIn.capacity)
                    break; // the rest of the block's packets are dropped
                const AAX_CMidiPacket& packet = stream->mBuffer[i];
                VstMidiEvent& event = midiIn.firstEvent[midiIn.count];
                event.deltaFrames = static_cast<VstInt32>(packet.mTimestamp);
                event.midiData[0] = static_cast<char>(packet.mData[0]);
                event.midiData[1] = static_cast<char>(packet.mData[1]);
                event.midiData[2] = static_cast<char>(packet.mData[2]);
                ++midiIn.count;
            }
            // numEvents is taken before count is reset; the list's pointers already point at these
            // events, so only the count changes per block.
            midiIn.block->list.numEvents = static_cast<VstInt32>(midiIn.count);
            midiIn.count = 0;
            if (midiIn.block->list.numEvents > 0 && effectRecord && effectRecord->dispatcher)
                effectRecord->dispatcher(effectRecord, effProcessEvents, 0, 0, &midiIn.block->list, 0.0f);
        }
    }

    if (!context.inputs || !context.outputs || !context.bufferLength)
        return;
    // A negative length is treated as 0 frames, so the bypass copy then moves nothing.
    const VstInt32 frames = *context.bufferLength > 0 ? *context.bufferLength : 0;
    // Mono passes channel 0 in both slots, {in0, in0} and {out0, out0}, so the plug-in is always
    // handed two channels.
    float* inputs[2] = {context.inputs[0], mono ? context.inputs[0] : context.inputs[1]};
    float* outputs[2] = {context.outputs[0], mono ? context.outputs[0] : context.outputs[1]};
    const bool bypassed = context.bypass && *context.bypass != 0;
    if (bypassed || !effectRecord || !effectRecord->processReplacing)
    {
        // memmove allows overlapping buffers; an in-place channel, where input equals output,
        // needs no copy at all.
        for (int c = 0; c < 2; ++c)
            if (inputs[c] && outputs[c] && inputs[c] != outputs[c])
                std::memmove(outputs[c], inputs[c], static_cast<size_t>(frames) * sizeof(float));
        return;
    }
    effectRecord->processReplacing(effectRecord, inputs, outputs, frames);
}

namespace
{
void render(void* const instancesBegin[], const void* instancesEnd, bool mono)
{
    for (void* const* it = instancesBegin; it && it != instancesEnd; ++it)
    {
        const auto* context = static_cast<const KwAAXContext*>(*it);
        // A missing context or effect field ends the walk for all remaining instances, while a
        // null adapter below skips only this one.
        if (!context || !context->effect)
            return;
        // The address arrives with the first packet dispatch; until then the instance is not processed.
        KwAAXWrapperParameters* adapter = *context->effect;
        if (!adapter)
            continue;
        adapter->renderBlock(*context, mono);
    }
}
} // namespace

void renderAudioMono(void* const instancesBegin[], const void* instancesEnd)
{
    render(instancesBegin, instancesEnd, true);
}

void renderAudioStereo(void* const instancesBegin[], const void* instancesEnd)
{
    render(instancesBegin, instancesEnd, false);
}
