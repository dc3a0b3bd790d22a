// OCR throughput and memory: the engine under both pacing profiles against
// Debian's tesseract (Spanish data) on the same 20 scanned contract pages,
// each run in its own process so that its peak resident memory is its own.
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "reading/PPOCRV5Engine.h"

#include "support/ScannedPage.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quillstone;
namespace fs = std::filesystem;

namespace {

constexpr int kPages = 20;
const fs::path kSource = QUILLSTONE_SOURCE_DIR;

std::string number(double v, int decimals = 2)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

struct Run {
    double seconds = 0;
    double peakMB = 0;
    std::vector<std::string> texts;
    bool ok = false;
};

// Runs argv with stdout captured; peak resident memory from the child's rusage.
Run runChild(const std::vector<std::string>& args, const std::string& separator)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!separator.empty()) {
        std::size_t at = 0;
        while (true) {
            const std::size_t next = out.find(separator, at);
            if (next == std::string::npos) break;
            run.texts.push_back(out.substr(at, next - at));
            at = next + separator.size();
        }
    } else {
        run.texts.push_back(out);
    }
    return run;
}

// Child: reads every page of the PDF with one engine, prints each page's text
// followed by a form feed line.
int engineChild(const fs::path& pdf, const std::string& profileName)
{
    const auto profile = ThermalProfiles::fromRawValue(profileName);
    if (!profile) return 2;
    PPOCRV5Engine engine(std::vector<fs::path>{kSource / "Resources/EncryptedModels"},
                         (kSource / "Vendor/OnnxRuntime/lib/libonnxruntime.so.1").string());
    auto document = PdfDocument::open(pdf);
    if (!document) return 3;
    for (int i = 0; i < document->pageCount(); ++i) {
        const OCRPageResult r = engine.recognizePDFPage(*document->page(i), i + 1, *profile);
        if (r.engineName != "PP-OCRv5") return 4;
        std::cout << r.fullText << "\n\f\n";
    }
    return 0;
}

double weightedCer(const std::vector<std::string>& references, const std::vector<std::string>& texts)
{
    double errors = 0, length = 0;
    for (std::size_t i = 0; i < references.size(); ++i) {
        const double n = static_cast<double>(testsupport::collapsedSpaces(references[i]).size());
        const std::string hypothesis = i < texts.size() ? texts[i] : std::string();
        errors += testsupport::characterErrorRate(references[i], hypothesis) * n;
        length += n;
    }
    return length > 0 ? errors / length : 1.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--engine") return engineChild(argv[2], argv[3]);

    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';

    const fs::path dir = fs::temp_directory_path() / ("qs-bench-ocr-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> pages = testsupport::spanishContractCorpus(kPages);
    testsupport::writeScannedPdf(dir / "scans.pdf", pages);
    std::vector<fs::path> pngs;
    for (int i = 0; i < kPages; ++i) {
        pngs.push_back(dir / ("page" + std::to_string(i + 1) + ".png"));
        testsupport::writeScanPng(pngs.back(), pages[static_cast<std::size_t>(i)]);
    }

    std::cout << "pages: " << kPages << " pages\n";
    double turboPagesPerMinute = 0;
    for (const char* profile : {"air", "m4"}) {
        const Run run = runChild({self, "--engine", (dir / "scans.pdf").string(), profile}, "\n\f\n");
        if (!run.ok || run.texts.size() != static_cast<std::size_t>(kPages)) {
            std::cerr << "engine run failed for profile " << profile << "\n";
            fs::remove_all(dir);
            return 1;
        }
        const double ppm = kPages / run.seconds * 60.0;
        if (std::string(profile) == "m4") turboPagesPerMinute = ppm;
        std::cout << "ppocr_" << profile << "_pages_per_minute: " << number(ppm) << " pages/min\n";
        std::cout << "ppocr_" << profile << "_peak_rss: " << number(run.peakMB, 1) << " MB\n";
        std::cout << "ppocr_" << profile << "_cer: " << number(weightedCer(pages, run.texts) * 100, 2) << " %\n";
    }

    // tesseract, one process per page as it is usually called; memory is the
    // largest of the page processes.
    Run total;
    total.ok = true;
    std::vector<std::string> texts;
    for (const fs::path& png : pngs) {
        const Run one = runChild({"/usr/bin/tesseract", png.string(), "stdout", "-l", "spa", "--psm", "3", "--dpi", "200"}, "");
        if (!one.ok) {
            std::cerr << "tesseract failed on " << png << "\n";
            fs::remove_all(dir);
            return 1;
        }
        total.seconds += one.seconds;
        total.peakMB = std::max(total.peakMB, one.peakMB);
        texts.push_back(one.texts.empty() ? std::string() : one.texts.front());
    }
    const double tesseractPpm = kPages / total.seconds * 60.0;
    std::cout << "tesseract_pages_per_minute: " << number(tesseractPpm) << " pages/min\n";
    std::cout << "tesseract_peak_rss: " << number(total.peakMB, 1) << " MB\n";
    std::cout << "tesseract_cer: " << number(weightedCer(pages, texts) * 100, 2) << " %\n";
    fs::remove_all(dir);
    // Pages per minute of the maximum-speed profile over tesseract's.
    std::cout << "ratio: " << number(turboPagesPerMinute / tesseractPpm, 3) << "\n";
    return 0;
}
