#pragma once

// How the detection model's probability map is cut into text lines: shared
// by the line finder and the inference steps that drive it.
namespace quillstone::OCRDetectionParameters {

inline constexpr float kDetThreshold = 0.3f;
// Mean probability a region needs to count as text (specks and grain stay out).
inline constexpr float kBoxThreshold = 0.6f;
inline constexpr float kUnclipRatio = 1.5f;
// Shortest side, in map pixels, of a region worth reading.
inline constexpr int kMinBoxSide = 3;
// Largest page skew, in radians, that is straightened (about 8 degrees).
inline constexpr double kMaxSkew = 0.14;

} // namespace quillstone::OCRDetectionParameters
