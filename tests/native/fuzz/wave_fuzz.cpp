// libFuzzer target: the WAV reader on arbitrary bytes, then the channel and rate changes.
#include "native/WaveSound.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    plexiwand::WaveSound sound;
    if (sound.loadWaveFromMemory(data, size)) {
        sound.setChannels(1);
        sound.setSampleRate(8012);
    }
    return 0;
}
