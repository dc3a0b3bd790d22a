// OCR throughput, accuracy and memory on real-looking scans: Spanish contracts
// and opinions in one and two justified columns at 200 dpi, and a judgment
// (centred headings, footer, turned 1.5 degrees, 300 dpi JPEG), an opinion
// with a table (200 dpi JPEG) and a two-column deed (300 dpi), turned,
// grained and blurred, packed as an image-only PDF (21 pages, so that the
// fixed cost of starting a process and loading the models does not weigh on
// the figures more than it does on a real folder). The engine reads the PDF
// the way indexing does (both pacing profiles, through the same page
// pipeline); tesseract (Spanish data) reads the same image files, one thread
// per page process, in two ways: one page process after another, and with as
// many processes at once as it runs fastest here. Rounds alternate between
// all of them so that each meets the same load on a shared machine; each
// figure is the best of its rounds. Error rates keep case and accents.
// Like with like: the silent profile reads on one runtime thread, as
// tesseract with one thread does; the maximum-speed profile uses the whole
// machine, as tesseract's concurrent processes do. The last line is the
// silent profile's processor seconds per page over tesseract's with one
// thread.
#include "index/OCRPagePipeline.h"
#include "platform/OriginalFile.h"
#include "platform/PdfDocument.h"
#include "platform/PdfPage.h"
#include "reading/PPOCRV5Engine.h"

#include "support/ScannedLegalPages.h"
#include "support/ScannedPage.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillstone;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 2;
// Times each of the four kinds of page is scanned.
constexpr int kRepeats = 4;
const fs::path kSource = QUILLSTONE_SOURCE_DIR;

std::string number(double v, int decimals = 2)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child spawn(const std::vector<std::string>& args, bool singleThreadedOmp)
{
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        if (singleThreadedOmp) ::setenv("OMP_THREAD_LIMIT", "1", 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

struct Finished {
    std::string out;
    double peakMB = 0;
    double cpuSeconds = 0;
    bool ok = false;
};

Finished finish(const Child& child)
{
    Finished f;
    char buffer[65536];
    for (ssize_t n; (n = ::read(child.out, buffer, sizeof buffer)) > 0;) f.out.append(buffer, static_cast<std::size_t>(n));
    ::close(child.out);
    int status = 0;
    struct rusage usage {};
    ::wait4(child.pid, &status, 0, &usage);
    f.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    f.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

struct Run {
    double seconds = 0;
    double peakMB = 0; // one process
    double peakAllMB = 0; // the processes that ran at once
    double cpuSeconds = 0;
    std::vector<std::string> texts;
    bool ok = false;
};

// Child: reads every page of the PDF as indexing does (the same page
// pipeline: one page after another for the silent profile, the next scanned
// pages read ahead for maximum speed), each text ended by a form feed line.
int engineChild(const fs::path& pdf, const std::string& profileName)
{
    const auto profile = ThermalProfiles::fromRawValue(profileName);
    if (!profile) return 2;
    auto engine = std::make_shared<PPOCRV5Engine>(std::vector<fs::path>{kSource / "Resources/EncryptedModels"},
                                                  (kSource / "Vendor/OnnxRuntime/lib/libonnxruntime.so.1").string());
    const OriginalFile original = OriginalFile::open(pdf);
    auto document = PdfDocument::open(original);
    if (!document) return 3;
    OCRPagePipeline pages(*document, engine, *profile, [&original] { return PdfDocument::open(original); });
    while (const auto page = pages.next()) {
        if (!page->ocr || page->ocr->engineName != PPOCRV5Engine::engineLabel) return 4;
        std::cout << page->ocr->fullText << "\n\f\n";
    }
    return 0;
}

Run runEngine(const std::string& self, const fs::path& pdf, const char* profile, std::size_t pages)
{
    const auto start = std::chrono::steady_clock::now();
    const Finished f = finish(spawn({self, "--engine", pdf.string(), profile}, false));
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMB = run.peakAllMB = f.peakMB;
    run.cpuSeconds = f.cpuSeconds;
    const std::string separator = "\n\f\n";
    for (std::size_t at = 0, next; (next = f.out.find(separator, at)) != std::string::npos; at = next + separator.size())
        run.texts.push_back(f.out.substr(at, next - at));
    run.ok = f.ok && run.texts.size() == pages;
    return run;
}

// tesseract on every image, `parallel` page processes at a time.
Run runTesseract(const std::vector<fs::path>& pngs, int parallel)
{
    Run run;
    run.ok = true;
    run.texts.resize(pngs.size());
    const auto start = std::chrono::steady_clock::now();
    std::map<pid_t, std::pair<std::size_t, int>> running; // pid -> page, out fd
    std::size_t next = 0;
    double runningPeaks = 0;
    std::map<pid_t, double> peaks;
    while (next < pngs.size() || !running.empty()) {
        while (next < pngs.size() && static_cast<int>(running.size()) < parallel) {
            const Child c = spawn({"/usr/bin/tesseract", pngs[next].string(), "stdout", "-l", "spa", "--psm", "3"}, true);
            if (c.pid < 0) return {};
            running[c.pid] = {next, c.out};
            ++next;
        }
        // Children write little; reading each to its end in turn is fine.
        const auto it = running.begin();
        const Finished f = finish(Child{it->first, it->second.second});
        run.ok = run.ok && f.ok;
        run.texts[it->second.first] = f.out;
        run.peakMB = std::max(run.peakMB, f.peakMB);
        run.cpuSeconds += f.cpuSeconds;
        peaks[it->first] = f.peakMB;
        running.erase(it);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> all;
    for (const auto& [pid, mb] : peaks) all.push_back(mb);
    std::sort(all.rbegin(), all.rend());
    for (int i = 0; i < parallel && i < static_cast<int>(all.size()); ++i) runningPeaks += all[static_cast<std::size_t>(i)];
    run.peakAllMB = runningPeaks;
    return run;
}

double pageCer(const std::vector<std::string>& references, const std::vector<std::string>& texts)
{
    double errors = 0, length = 0;
    for (std::size_t i = 0; i < references.size(); ++i) {
        const std::string& reference = references[i];
        const double n = static_cast<double>(testsupport::collapsedSpaces(reference).size());
        const std::string hypothesis = i < texts.size() ? texts[i] : std::string();
        errors += testsupport::characterErrorRate(reference, hypothesis) * n;
        length += n;
    }
    return length > 0 ? errors / length : 1.0;
}

void keepBest(Run& best, const Run& run)
{
    if (best.texts.empty() || run.seconds < best.seconds) best = run;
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
    // Each kind of plain page kRepeats times, turned in turn three ways.
    std::vector<testsupport::LegalPage> pages;
    std::vector<testsupport::ScanLook> looks;
    const std::vector<testsupport::ScanLook> plainLooks = {{0.35, 0.4, 0.6}, {-0.6, 0.5, 0.7}, {0.15, 0.3, 0.5}};
    for (int r = 0; r < kRepeats; ++r) {
        for (const testsupport::LegalPage& page : testsupport::spanishLegalPages()) {
            pages.push_back(page);
            looks.push_back(plainLooks[looks.size() % plainLooks.size()]);
        }
    }
    const auto courtPages = testsupport::courtLayoutPages();
    const auto courtLooks = testsupport::courtLayoutLooks();
    // Twice the judgment and the deed, once the opinion with its table.
    const int courtTimes[] = {2, 1, 2};
    for (std::size_t i = 0; i < courtPages.size(); ++i) {
        for (int r = 0; r < courtTimes[i % 3]; ++r) {
            pages.push_back(courtPages[i]);
            looks.push_back(courtLooks[i]);
        }
    }
    const std::vector<std::string> references = testsupport::writeBornDigitalPdf(dir / "born.pdf", pages);
    const std::vector<fs::path> pngs = testsupport::scanPdf(dir / "born.pdf", dir / "scans.pdf", dir / "scan", looks);
    const std::size_t pageCount = pngs.size();

    // How many tesseract processes at once run fastest here.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int tesseractParallel = 1;
    double fastest = 0;
    for (int p : {cores / 4, cores / 2, cores}) {
        p = std::clamp(p, 1, static_cast<int>(pageCount));
        const Run r = runTesseract(pngs, p);
        if (r.ok && (fastest == 0 || r.seconds < fastest)) {
            fastest = r.seconds;
            tesseractParallel = p;
        }
    }

    Run air, turbo, tesseract, tesseractConcurrent;
    for (int round = 0; round < kRounds; ++round) {
        const Run a = runEngine(self, dir / "scans.pdf", "air", pageCount);
        const Run m = runEngine(self, dir / "scans.pdf", "m4", pageCount);
        const Run t = runTesseract(pngs, 1);
        const Run c = runTesseract(pngs, tesseractParallel);
        if (!a.ok || !m.ok || !t.ok || !c.ok) {
            std::cerr << "a run failed\n";
            fs::remove_all(dir);
            return 1;
        }
        keepBest(air, a);
        keepBest(turbo, m);
        keepBest(tesseract, t);
        keepBest(tesseractConcurrent, c);
    }

    auto ppm = [&](const Run& r) { return static_cast<double>(pageCount) / r.seconds * 60.0; };
    auto perPage = [&](double v) { return v / static_cast<double>(pageCount); };
    std::cout << "pages: " << pageCount << " pages\n";
    for (const auto& [name, run] : {std::pair<const char*, const Run&>{"ppocr_air", air}, {"ppocr_m4", turbo}}) {
        std::cout << name << "_pages_per_minute: " << number(ppm(run)) << " pages/min\n";
        std::cout << name << "_cer: " << number(pageCer(references, run.texts) * 100) << " %\n";
        std::cout << name << "_peak_rss: " << number(run.peakMB, 1) << " MB\n";
        std::cout << name << "_cpu_per_page: " << number(perPage(run.cpuSeconds)) << " s\n";
    }
    // One page process after another, one thread each: how tesseract is
    // usually called, and what the ratio is taken against.
    std::cout << "tesseract_pages_per_minute: " << number(ppm(tesseract)) << " pages/min\n";
    std::cout << "tesseract_cer: " << number(pageCer(references, tesseract.texts) * 100) << " %\n";
    std::cout << "tesseract_peak_rss: " << number(tesseract.peakMB, 1) << " MB\n";
    std::cout << "tesseract_cpu_per_page: " << number(perPage(tesseract.cpuSeconds)) << " s\n";
    // Several page processes at once, as many as run fastest here.
    std::cout << "tesseract_concurrent_processes: " << tesseractParallel << " processes\n";
    std::cout << "tesseract_concurrent_pages_per_minute: " << number(ppm(tesseractConcurrent)) << " pages/min\n";
    std::cout << "tesseract_concurrent_peak_rss: " << number(tesseractConcurrent.peakMB, 1) << " MB\n";
    std::cout << "tesseract_concurrent_peak_rss_all_processes: " << number(tesseractConcurrent.peakAllMB, 1)
              << " MB\n";
    std::cout << "tesseract_concurrent_cpu_per_page: " << number(perPage(tesseractConcurrent.cpuSeconds)) << " s\n";
    if (std::getenv("QUILLSTONE_BENCH_KEEP")) {
        std::cerr << "scans kept in " << dir << "\n";
        for (std::size_t i = 0; i < pageCount; ++i) {
            std::cerr << "---- page " << i + 1 << " m4 CER "
                      << number(pageCer({references[i]}, {turbo.texts[i]}) * 100) << " % tesseract "
                      << number(pageCer({references[i]}, {tesseract.texts[i]}) * 100) << " %\n"
                      << turbo.texts[i] << "\n";
        }
    } else {
        fs::remove_all(dir);
    }
    // Pages per minute with the whole machine, ours over tesseract's; then
    // processor seconds per page on one thread, ours over tesseract's.
    std::cout << "ratio_all_cores_pages_per_minute: " << number(ppm(turbo) / ppm(tesseractConcurrent), 3) << "\n";
    std::cout << "ratio: " << number(air.cpuSeconds / tesseract.cpuSeconds, 3) << "\n";
    return 0;
}
