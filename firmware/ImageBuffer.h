// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A buffer of size bytes for an image that is about to be read into it, or none when the memory
// cannot be had. Its pages are made ready in one call, as large pages where the buffer spans one:
// taking a thousand small pages one fault at a time, and walking them while summing, costs more
// than reading and summing the image.
std::unique_ptr<std::uint8_t[]> NewImageBuffer(std::size_t size);
