// A task context talking to the substitute client, with its output file in
// a temporary directory and a made-up sysfs tree for the display adapters.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "client/client_session.h"
#include "support/fake_client.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

// The client's <host_info> reply with the given <coprocs> children.
inline std::string host_info_with(const std::string& coprocs) {
    return "<host_info>\n<p_ncpus>4</p_ncpus>\n<p_vendor>GenuineIntel</p_vendor>\n<p_model>Fake CPU</p_model>\n"
           "<coprocs>\n" +
           coprocs + "</coprocs>\n</host_info>\n";
}

inline std::string cuda_coproc(int count, const std::string& name, int clock_khz, int multiprocessors) {
    return "<coproc_cuda>\n<count>" + std::to_string(count) + "</count>\n<name>" + name + "</name>\n<clockRate>" +
           std::to_string(clock_khz) + "</clockRate>\n<multiProcessorCount>" + std::to_string(multiprocessors) +
           "</multiProcessorCount>\n</coproc_cuda>\n";
}

inline std::string ati_coproc(int count, const std::string& name, int target, int clock_mhz, int simd) {
    return "<coproc_ati>\n<count>" + std::to_string(count) + "</count>\n<name>" + name + "</name>\n<target>" +
           std::to_string(target) + "</target>\n<engineClock>" + std::to_string(clock_mhz) +
           "</engineClock>\n<numberOfSIMD>" + std::to_string(simd) + "</numberOfSIMD>\n</coproc_ati>\n";
}

// Standard error with every "hh:mm:ss (pid):" prefix taken out.
inline std::string without_prefixes(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(\d\d:\d\d:\d\d \(\d+\):)"), "");
}

class HostFixture : public ::testing::Test {
protected:
    static constexpr int64_t kStart = 1700000000;

    HostFixture() : clock(kStart) {
        ctx.settings.rpc_port = client.port();
        ctx.clock = &clock;
        ctx.output.open(dir / "out", "wb");
        session.reply_timeout_ms = 2000;
    }

    // The output file's lines so far (after the code under test flushed).
    std::vector<std::string> records() const {
        std::istringstream in(read_file(dir / "out"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Records of one kind ("GPU", "edd", ...).
    std::vector<std::string> records_of(const std::string& kind) const {
        std::vector<std::string> found;
        for (const std::string& line : records()) {
            if (line.compare(0, kind.size() + 1, kind + ";") == 0) found.push_back(line);
        }
        return found;
    }

    TempDir dir;
    FakeClock clock;
    FakeClient client;
    TaskContext ctx;
    ClientSession session{ctx};
};
