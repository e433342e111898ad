// Several samples in each pixel.  A grid of K x K samples in every pixel of
// a W x H frame is the frame the kernel makes at K W x K H, since its
// camera keeps the same view at any size: pixel (x, y) takes the samples
// (K x + i, K y + j) of that frame, whose rays pass through x + i/K,
// y + j/K in the frame's own pixels, the grid over the pixel's square from
// the corner its one sample passes through.  Each of the pixel's bytes is
// the mean of its samples' bytes.
//
// The sample frame is traced in horizontal strips of whole pixel rows, so
// that a frame of many samples needs only a strip's memory beside its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/frame_size.h"

// The samples along each side of a pixel: 1 (the frame as the kernel makes
// it) to kMaxSamples.
inline constexpr int kMaxSamples = 4;

// The most memory that the samples of one strip may take, on the device
// and again on the host.
inline constexpr std::size_t kStripBytesBound = std::size_t{64} << 20;

// The frame of samples behind a frame of `size`: `samples` times each side.
FrameSize sample_frame_size(FrameSize size, int samples);

// How many sample rows one strip of the sample frame holds: whole 8-row
// blocks and whole pixel rows, as many as fit in `strip_bytes`, at least one
// block's worth of pixel rows, at most the sample frame's height.
int strip_sample_rows(FrameSize size, int samples, std::size_t strip_bytes = kStripBytesBound);

// Averages the samples of whole pixel rows: `sample_rows` holds
// samples x samples samples for every pixel of `pixel_rows` (rows of
// `width` words), its rows `samples` times as long.  Each byte of a pixel is
// the mean of that byte of its samples, rounded to the nearest (a half
// upwards), so one sample a pixel copies the words as they are.
void average_samples(std::span<const std::uint32_t> sample_rows, int samples, int width,
                     std::span<std::uint32_t> pixel_rows);
