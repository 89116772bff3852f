/*
 * Imitates an audio device without playing sound: calls are logged, written bytes are kept, and
 * buffer indexes wait in a queue until they are handed back. CompleteNext returns one at a time
 * from the front, Reset returns them all, and Close is refused until the queue is empty.
 */
#include "ComponentPack/ZoScriptedAudioOutput.h"

using namespace Qt::Literals::StringLiterals;

QByteArray TZoScriptedAudioOutput::WrittenBytes() const {
    QByteArray all;
    for (const TWritten& w : Written)
        all += w.Bytes;
    return all;
}

bool TZoScriptedAudioOutput::CompleteNext() {
    if (!FOpen || FPaused || FQueued.empty())
        return false;
    PostDone(FQueued.front(), Session());
    FQueued.pop_front();
    return true;
}

int TZoScriptedAudioOutput::Open(const TZoAudioFormat& format) {
    // The call and its format are recorded before the checks, so refused attempts show up in the
    // record too.
    Calls << u"Open"_s;
    Opened << format;
    if (FOpen)
        return ErrorAllocated;
    if (OpenError != NoError)
        return OpenError;
    NextSession();
    FOpen = true;
    FPaused = false;
    return NoError;
}

bool TZoScriptedAudioOutput::Write(int index, QByteArrayView bytes) {
    Calls << u"Write %1"_s.arg(index);
    if (!FOpen || RefuseWrite)
        return false;
    Written << TWritten{index, bytes.toByteArray()};
    FQueued.push_back(index);
    // The buffer handed back is the oldest in the queue, which need not be the one just written.
    // While paused nothing is returned.
    if (AutoComplete)
        CompleteNext();
    return true;
}

bool TZoScriptedAudioOutput::Pause() {
    Calls << u"Pause"_s;
    if (!FOpen || RefusePause)
        return false;
    FPaused = true;
    return true;
}

bool TZoScriptedAudioOutput::Restart() {
    Calls << u"Restart"_s;
    if (!FOpen || RefuseRestart)
        return false;
    FPaused = false;
    // Buffers written during the pause are still queued; this returns them all in order.
    if (AutoComplete)
        while (CompleteNext()) {
        }
    return true;
}

bool TZoScriptedAudioOutput::Reset() {
    Calls << u"Reset"_s;
    if (!FOpen || RefuseReset)
        return false;
    // Unlike CompleteNext, this hands buffers back even while paused.
    for (int index : FQueued)
        PostDone(index, Session());
    FQueued.clear();
    FPaused = false;
    return true;
}

bool TZoScriptedAudioOutput::Close() {
    if (!FOpen || !FQueued.empty()) {
        Calls << u"Close refused"_s;
        return false;
    }
    Calls << u"Close"_s;
    FOpen = false;
    NextSession();
    return true;
}

void TZoScriptedAudioOutput::Beep() {
    Calls << u"Beep"_s;
}
