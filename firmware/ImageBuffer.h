// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct ImageBufferRelease {
    void operator()(std::uint8_t* bytes) const;
};
using ImageBuffer = std::unique_ptr<std::uint8_t[], ImageBufferRelease>;

// A buffer of size bytes for an image that is about to be read into it, or none when the memory
// cannot be had. Its pages are made ready in one call, and from half a large page on it is made
// of whole large pages: a thousand small pages, each taken, zeroed and accounted on its own, cost
// more than reading and summing the image.
ImageBuffer NewImageBuffer(std::size_t size);
