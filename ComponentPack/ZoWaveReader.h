#pragma once

#include "ComponentPack/ZoWaveFormat.h"

#include <QByteArray>

#include <optional>

// Where the sound lies in a loaded file and how the device is to be opened for it.
struct TZoSoundLayout {
    TZoAudioFormat Format;
    qint64 DataStart = 0;
    qint64 DataEnd = 0; // just past the last sound byte; may lie past the end of the file
};

namespace Zo {

// A RIFF WAVE file: the first "fmt " chunk (without one, the first chunk) and the "data"
// chunk found by walking the chunks after it, each odd-sized chunk followed by a pad byte.
// Nothing when the form type is not "WAVE", the format record does not fit in its chunk
// or a header lies past the end.
std::optional<TZoSoundLayout> ReadWaveLayout(QByteArrayView source);

// MPEG audio: the first frame header in the data and a Layer-3 format record built from
// it. Nothing when no frame header is found or its sample-rate index is reserved.
std::optional<TZoSoundLayout> ReadMpegLayout(QByteArrayView source);

} // namespace Zo
