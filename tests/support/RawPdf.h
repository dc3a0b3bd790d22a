#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillstone::test {

// A PDF written object by object, for files no drawing library would write:
// loops, absurd boxes and counts, content that inflates without end. The
// cross-reference table is right unless a test breaks the bytes afterwards.
class RawPdf {
public:
    // The next object number, to be filled later with set() (for objects
    // that point at each other).
    int reserve();
    // `body` is the object itself, without "N 0 obj" and "endobj".
    void set(int number, std::string body);
    int add(std::string body);
    // A stream object; `dictionary` holds the keys besides /Length
    // (e.g. "/Filter /FlateDecode"), `data` the bytes as stored.
    int addStream(const std::string& dictionary, const std::string& data);

    // The file, with catalog object `root`. Unfilled reserved numbers are
    // written as null objects.
    std::string bytes(int root) const;

    // A one-page (or more) document around the given content: catalog 1,
    // page tree 2, Helvetica as /F1, pages 3... Page keys besides /Type,
    // /Parent, /Resources and /Contents go in `pageKeys` (e.g. a MediaBox).
    static RawPdf withPages(const std::vector<std::string>& contents, const std::string& pageKeys,
                            std::vector<int>* pageIds = nullptr);

private:
    std::vector<std::string> bodies_; // object N at N - 1
};

// Deflate (zlib) of `data`.
std::string deflated(const std::string& data);
// A zlib stream that inflates to `bytes` copies of `fill` (a multiple of
// 1 MiB), made without holding them: one compressed 1 MiB block repeated.
std::string deflatedRun(std::uint64_t bytes, char fill);

} // namespace quillstone::test
