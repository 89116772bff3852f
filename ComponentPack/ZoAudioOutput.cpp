/*
 * Posts buffer-done notices through the event loop and picks SDL as the default output.
 */
#include "ComponentPack/ZoAudioOutput.h"

#include "ComponentPack/ZoSdlAudioOutput.h"

void TZoAudioOutput::PostDone(int index, quint64 session) {
    QMetaObject::invokeMethod(
        this,
        [this, index, session] {
            // Compared at delivery, since the session may change while the notice waits.
            if (session == FSession)
                emit BufferDone(index);
        },
        Qt::QueuedConnection);
}

std::unique_ptr<TZoAudioOutput> NewDefaultAudioOutput() {
    return std::make_unique<TZoSdlAudioOutput>();
}
