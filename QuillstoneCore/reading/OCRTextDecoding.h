#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The recognition model's scores read as text: greedy CTC decoding over the
// characters a Spanish or English legal text can hold.
namespace quillstone::OCRTextDecoding {

// Per class of the recognition model (blank, dictionary entries, space):
// whether a Spanish or English legal text can hold it.
std::vector<std::uint8_t> legalTextClasses(const std::vector<std::string>& dictionary);
bool isLegalTextCharacter(char32_t c);

// Every class counts when `allowed` is null; otherwise only the classes it
// marks (the blank always) compete for each step.
std::string ctcGreedyDecode(const float* scores, std::int64_t steps, std::int64_t classes,
                            const std::vector<std::string>& dictionary,
                            const std::vector<std::uint8_t>* allowed = nullptr);

} // namespace quillstone::OCRTextDecoding
