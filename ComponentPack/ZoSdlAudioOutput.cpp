/*
 * Plays queued buffers through SDL, whose audio thread pulls data by callback. Write converts a
 * buffer on the caller's thread and queues it as a chunk; Playback::Fill copies chunks to the
 * device on the audio thread and reports each index once its chunk is used up. The Playback lock
 * guards the queue and the flags, and its condition variable wakes a waiting callback after a
 * change. Reports are posted back with the session they belong to. Beep uses a second device of
 * the same build, separate from the one Open creates.
 */
#include "ComponentPack/ZoSdlAudioOutput.h"

#include "ComponentPack/ZoMpegDecoder.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>

namespace {

// SDL's subsystem counter is not guarded against threads.
std::mutex& SdlInitLock() {
    static std::mutex lock;
    return lock;
}

class SdlAudioSubsystem {
public:
    SdlAudioSubsystem() {
        const std::lock_guard guard(SdlInitLock());
        FOk = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    ~SdlAudioSubsystem() {
        // Only a successful start is matched by a quit, which keeps SDL's subsystem count
        // balanced.
        if (FOk) {
            const std::lock_guard guard(SdlInitLock());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
    SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;
    bool Ok() const { return FOk; }

private:
    bool FOk = false;
};

// Owns one SDL device id; 0 means none, as SDL returns 0 when opening fails.
class SdlDevice {
public:
    SdlDevice() = default;
    ~SdlDevice() { Close(); }
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;
    void Reset(SDL_AudioDeviceID id) {
        Close();
        FId = id;
    }
    void Close() {
        if (FId != 0)
            SDL_CloseAudioDevice(FId);
        FId = 0;
    }
    SDL_AudioDeviceID Id() const { return FId; }

private:
    SDL_AudioDeviceID FId = 0;
};

// Turns the bytes of one buffer into what the device plays.
class Converter {
public:
    virtual ~Converter() = default;
    virtual QByteArray Convert(QByteArrayView bytes) = 0;
    virtual void Reset() {}
};

class PassThrough : public Converter {
public:
    QByteArray Convert(QByteArrayView bytes) override { return bytes.toByteArray(); }
};

// SDL has no 24-bit samples: each becomes the high three bytes of a 32-bit one. A
// buffer may end inside a sample; its first bytes wait for the next buffer.
class Pcm24To32 : public Converter {
public:
    QByteArray Convert(QByteArrayView bytes) override {
        FCarry += bytes;
        // Only whole samples are converted. With 7 bytes in FCarry, samples is 2, 8 bytes go out
        // and 1 byte stays for the next call.
        const qsizetype samples = FCarry.size() / 3;
        QByteArray out;
        out.reserve(samples * 4);
        for (qsizetype i = 0; i < samples; ++i) {
            // The zero comes first because the output is little-endian: 01 02 03 becomes 00 01 02
            // 03, the same value moved up by 8 bits.
            out.append('\0');
            out.append(FCarry.constData() + i * 3, 3);
        }
        FCarry.remove(0, samples * 3);
        return out;
    }
    void Reset() override { FCarry.clear(); }

private:
    QByteArray FCarry;
};

class MpegToPcm : public Converter {
public:
    MpegToPcm(long rate, int channels) : FDecoder(rate, channels) {}
    QByteArray Convert(QByteArrayView bytes) override { return FDecoder.Decode(bytes); }
    void Reset() override { FDecoder.Reset(); }

private:
    TZoMpegDecoder FDecoder;
};

// The converter is described by a factory, so MapFormat can judge a format without building a
// decoder for it.
struct DeviceFormat {
    SDL_AudioFormat Format;
    std::function<std::unique_ptr<Converter>()> MakeConverter;
};

std::optional<DeviceFormat> MapFormat(const TZoAudioFormat& format) {
    const TZoWaveFormatEx& f = format.Format;
    const auto plain = [] { return std::make_unique<PassThrough>(); };
    if (f.Channels < 1 || f.Channels > 8 || f.SamplesPerSec < 1 || f.SamplesPerSec > 384000)
        return std::nullopt;
    // MPEG is settled before the BlockAlign test below, since compressed data has no fixed size
    // per sample. Its decoder delivers 16-bit samples in the machine's own byte order.
    if (f.FormatTag == TZoWaveFormatEx::MpegLayer3 || f.FormatTag == TZoWaveFormatEx::Mpeg) {
        if (f.Channels > 2)
            return std::nullopt;
        const long rate = static_cast<long>(f.SamplesPerSec);
        const int channels = f.Channels;
        return DeviceFormat{
            AUDIO_S16SYS, [rate, channels] { return std::make_unique<MpegToPcm>(rate, channels); }};
    }
    uint16_t tag = f.FormatTag;
    // The extensible record names the real format in the first two bytes of its GUID.
    if (tag == TZoWaveFormatEx::Extensible && format.Extra.size() >= 8)
        tag = Zo::ReadLE16(format.Extra, 6);
    // One frame must hold exactly one whole-byte sample per channel: 2 channels of 16 bits need a
    // BlockAlign of 2 * 16 / 8 = 4.
    if (f.BlockAlign != f.Channels * f.BitsPerSample / 8 || f.BitsPerSample % 8 != 0)
        return std::nullopt;
    if (tag == TZoWaveFormatEx::IeeeFloat && f.BitsPerSample == 32)
        return DeviceFormat{AUDIO_F32LSB, plain};
    if (tag != TZoWaveFormatEx::Pcm)
        return std::nullopt;
    switch (f.BitsPerSample) {
    case 8:
        return DeviceFormat{AUDIO_U8, plain};
    case 16:
        return DeviceFormat{AUDIO_S16LSB, plain};
    case 24:
        return DeviceFormat{AUDIO_S32LSB, [] { return std::make_unique<Pcm24To32>(); }};
    case 32:
        return DeviceFormat{AUDIO_S32LSB, plain};
    default:
        return std::nullopt;
    }
}

struct Chunk {
    int Index = 0;
    QByteArray Pcm;
    // Bytes of Pcm already copied to the device; the chunk is finished when this equals its size.
    qsizetype Taken = 0;
};

// Shared between the owner's thread and SDL's audio thread.
struct Playback {
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<Chunk> Queue;
    bool Paused = false;
    bool Closing = false;
    // Changed under Lock, but atomic so that PendingCount and Close can read it without waiting
    // for the audio thread.
    std::atomic<int> Pending{0};
    uint8_t Silence = 0;
    std::function<void(int)> Report; // posts a buffer-done notice

    // With nothing to play the audio thread waits here rather than writing silence at
    // once: drivers that do not pace themselves (SDL's disk writer) would otherwise
    // produce silence as fast as they can, and a late buffer would land after a gap.
    static constexpr std::chrono::milliseconds StarvedWait{250};

    // Fills exactly length bytes from as many chunks as that takes. If 4096 bytes are wanted and
    // the front chunk has 1000 left, those are copied and the next chunk supplies the rest.
    // Whatever cannot be filled before the deadline, or after Closing is set, becomes silence.
    void Fill(Uint8* out, int length) {
        std::unique_lock guard(Lock);
        // Set once per call, so several waits within one callback share the 250 ms instead of each
        // starting anew.
        const auto deadline = std::chrono::steady_clock::now() + StarvedWait;
        qsizetype filled = 0;
        while (filled < length && !Closing) {
            // Removes finished chunks before the front is used. An empty chunk goes here too;
            // otherwise it would yield 0 bytes on every pass and the loop would not advance.
            ReportTaken();
            if (Paused || Queue.empty()) {
                // Waiting releases Lock, which lets Write, Restart and Reset get in and change the
                // state this thread is waiting for.
                if (!Wake.wait_until(guard, deadline,
                                     [this] { return Closing || (!Paused && !Queue.empty()); }))
                    break;
                continue;
            }
            Chunk& chunk = Queue.front();
            const qsizetype n = std::min(length - filled, chunk.Pcm.size() - chunk.Taken);
            std::memcpy(out + filled, chunk.Pcm.constData() + chunk.Taken, static_cast<size_t>(n));
            chunk.Taken += n;
            filled += n;
        }
        ReportTaken();
        std::memset(out + filled, Silence, static_cast<size_t>(length - filled));
    }

    // Needs Lock held by the caller. Looking at the front is enough because chunks are used
    // strictly in order.
    void ReportTaken() {
        while (!Queue.empty() && Queue.front().Taken == Queue.front().Pcm.size()) {
            Report(Queue.front().Index);
            Queue.pop_front();
            --Pending;
        }
    }
};

void AudioCallback(void* user, Uint8* stream, int length) {
    static_cast<Playback*>(user)->Fill(stream, length);
}

} // namespace

// Members are destroyed in reverse order, so the subsystem, declared first, is shut down only
// after the device is closed.
struct TZoSdlAudioOutput::TDevice {
    SdlAudioSubsystem Subsystem;
    Playback State;
    std::unique_ptr<Converter> Convert;
    SdlDevice Device;

    ~TDevice() {
        {
            // The lock is given up before the device is closed: closing waits for the callback,
            // which needs this lock to finish.
            const std::lock_guard guard(State.Lock);
            State.Closing = true;
        }
        State.Wake.notify_all();
        // Joins the audio thread, which has left the callback once it saw Closing.
        Device.Close();
    }
};

TZoSdlAudioOutput::TZoSdlAudioOutput() = default;

TZoSdlAudioOutput::~TZoSdlAudioOutput() {
    // Both audio threads are stopped while this object is still whole, because their reports call
    // into it.
    FDevice.reset();
    FBeep.reset();
}

int TZoSdlAudioOutput::OpenDevice(std::unique_ptr<TDevice>& device, int rate, uint16_t format,
                                  int channels, std::function<void(int)> report) {
    device = std::make_unique<TDevice>();
    if (!device->Subsystem.Ok())
        return ErrorNoDriver;
    // Report and Silence are both set before SDL_PauseAudioDevice starts the callbacks, as Fill
    // uses them from its first run. On failure the half-built device stays in the caller's
    // pointer, which frees it.
    device->State.Report = std::move(report);
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = format;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = 1024;
    wanted.callback = AudioCallback;
    // The address stays valid when the unique_ptr is moved later, because the TDevice itself does
    // not move.
    wanted.userdata = &device->State;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to what the hardware takes.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id == 0)
        return ErrorNoDriver;
    // Unsigned 8-bit sound rests at 0x80 rather than 0, so the fill byte is taken from SDL.
    device->State.Silence = obtained.silence;
    device->Device.Reset(id);
    SDL_PauseAudioDevice(id, 0);
    return NoError;
}

int TZoSdlAudioOutput::Open(const TZoAudioFormat& format) {
    if (FDevice)
        return ErrorAllocated;
    FBeep.reset();
    const std::optional<DeviceFormat> mapped = MapFormat(format);
    if (!mapped)
        return ErrorBadFormat;
    std::unique_ptr<TDevice> device;
    // The session advances before the callback captures its number, so each notice from this
    // device carries the new one.
    NextSession();
    const int error =
        OpenDevice(device, static_cast<int>(format.Format.SamplesPerSec), mapped->Format,
                   format.Format.Channels,
                   [this, session = Session()](int index) { PostDone(index, session); });
    if (error != NoError)
        return error;
    try {
        device->Convert = mapped->MakeConverter();
    } catch (const std::exception&) {
        return ErrorGeneral;
    }
    FDevice = std::move(device);
    return NoError;
}

bool TZoSdlAudioOutput::Write(int index, QByteArrayView bytes) {
    if (!FDevice)
        return false;
    // Conversion runs outside the lock, so decoding does not hold up the audio thread; Fill never
    // touches the converter. A result with no bytes is queued all the same, so that its index is
    // reported back.
    QByteArray pcm = FDevice->Convert->Convert(bytes);
    {
        const std::lock_guard guard(FDevice->State.Lock);
        FDevice->State.Queue.push_back(Chunk{index, std::move(pcm), 0});
        ++FDevice->State.Pending;
    }
    FDevice->State.Wake.notify_all();
    return true;
}

bool TZoSdlAudioOutput::Pause() {
    if (!FDevice)
        return false;
    // Fill copies under this lock, so the pause takes effect between copies and unfinished chunks
    // keep their position for Restart.
    const std::lock_guard guard(FDevice->State.Lock);
    FDevice->State.Paused = true;
    return true;
}

bool TZoSdlAudioOutput::Restart() {
    if (!FDevice)
        return false;
    {
        const std::lock_guard guard(FDevice->State.Lock);
        FDevice->State.Paused = false;
    }
    FDevice->State.Wake.notify_all();
    return true;
}

bool TZoSdlAudioOutput::Reset() {
    if (!FDevice)
        return false;
    {
        Playback& state = FDevice->State;
        const std::lock_guard guard(state.Lock);
        // Every queued index is handed back, including that of a partly played chunk. Paused keeps
        // its value.
        for (const Chunk& chunk : state.Queue)
            state.Report(chunk.Index);
        state.Queue.clear();
        state.Pending = 0;
    }
    FDevice->State.Wake.notify_all();
    // Drops bytes or decoder state left from the discarded data, so they cannot run into the next
    // buffer.
    FDevice->Convert->Reset();
    return true;
}

bool TZoSdlAudioOutput::Close() {
    // Refused while buffers are outstanding; Reset or finished playback brings the count to 0.
    if (!FDevice || FDevice->State.Pending > 0)
        return false;
    FDevice.reset();
    NextSession();
    return true;
}

int TZoSdlAudioOutput::PendingCount() const {
    return FDevice ? FDevice->State.Pending.load() : 0;
}

void TZoSdlAudioOutput::Beep() {
    FBeep.reset();
    constexpr int Rate = 22050;
    const quint64 serial = ++FBeepSerial;
    std::unique_ptr<TDevice> beep;
    // Closed again as soon as the device has taken the whole tone.
    const int error = OpenDevice(beep, Rate, AUDIO_S16SYS, 1, [this, serial](int) {
        // The report arrives on the audio thread with the playback lock held. Closing the device
        // there would make that thread wait for itself, so the work is queued to this object's
        // thread.
        QMetaObject::invokeMethod(
            this,
            [this, serial] {
                // A notice from an earlier tone may arrive after a new Beep; its older serial
                // keeps it from closing the new device.
                if (serial == FBeepSerial)
                    FBeep.reset();
            },
            Qt::QueuedConnection);
    });
    if (error != NoError)
        return;
    // 150 ms at 880 Hz with a short fade at both ends so it does not click.
    constexpr int Count = Rate * 150 / 1000;
    // Count is 3307 samples and Fade is 110, about 5 ms. The envelope is 0 at i = 0, 0.5 at i =
    // 55, 1 from i = 110, and back to 0 at i = 3306.
    constexpr int Fade = Rate / 200;
    QByteArray tone(Count * 2, Qt::Uninitialized);
    for (int i = 0; i < Count; ++i) {
        const double envelope = std::min(
            {1.0, static_cast<double>(i) / Fade, static_cast<double>(Count - 1 - i) / Fade});
        const auto sample =
            static_cast<int16_t>(8000 * envelope * std::sin(2 * std::numbers::pi * 880 * i / Rate));
        std::memcpy(tone.data() + i * 2, &sample, 2);
    }
    {
        const std::lock_guard guard(beep->State.Lock);
        beep->State.Queue.push_back(Chunk{0, std::move(tone), 0});
        ++beep->State.Pending;
    }
    // The device is already running, so its callback may be waiting for this first chunk.
    beep->State.Wake.notify_all();
    FBeep = std::move(beep);
}
