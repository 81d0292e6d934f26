#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A buffer of size bytes for an image that is about to be read into it, or none when the memory
// cannot be had. Its pages are made ready in one go: taking them one fault at a time while the
// file is read costs more than reading and summing the image.
std::unique_ptr<std::uint8_t[]> NewImageBuffer(std::size_t size);
