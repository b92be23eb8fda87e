/*
 * Forwards the client's transport calls to its transport object. TransportBridge::tempoChanged
 * replays the tempo-bound parameters and notifies each effect. reserveTempoHeadroom lets every
 * effect see the minimum tempo before the current one.
 */
#include "plugin/KwUniClient.h"

void KwUniClient::updateTransportGate()
{
    transport().updateTransportGate();
}

void KwUniClient::readHostTransport(int32_t frames)
{
    transport().readHostTransport(frames);
}

void KwUniClient::advanceSongPosition(int32_t frames)
{
    transport().advanceSongPosition(frames);
}

void KwUniClient::stepClockTick()
{
    transport().stepClockTick();
}

void KwUniClient::TransportBridge::tempoChanged()
{
    // The tempo is replayed from the transport's step length, and the stutter and filter values
    // from their lanes' knobs.
    owner.setParameter(kParamTempo, owner.transport().stepLengthValue().load());
    owner.setParameter(kParamStutterTempo,
                       owner.lanes()[kLaneStutter].knobs[kParamStutterTempo - kParamStutterTempo].value.load());
    owner.setParameter(kParamFilterDecay,
                       owner.lanes()[kLaneFilter].knobs[kParamFilterDecay - kParamFilterCutoff].value.load());
    for (KwEffect* effect : owner.effects())
        effect->tempoChanged();
}

void KwUniClient::reserveTempoHeadroom()
{
    const double tempo = systemInfo().tempo;
    // The real tempo is saved first and restored after the minimum-tempo round, so each effect is
    // told of a change twice.
    systemInfo().setTempo(KwSystemInfo::kMinTempo);
    for (KwEffect* effect : effects())
        effect->tempoChanged();
    systemInfo().setTempo(tempo);
    for (KwEffect* effect : effects())
        effect->tempoChanged();
}
