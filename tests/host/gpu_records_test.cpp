// GPU records for version 7 and later clients (own inventory through the substitute
// vendor libraries) and version 6 clients (the client's own description).
#include "host/gpu_records.h"

#include <gtest/gtest.h>

#include "client/rpc_requests.h"
#include "host/gpu/substitute_scenario.h"
#include "host/host_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Checks the GPU records and diagnostics that report_gpus produces for each client version. Each
// test picks a version, and report() loads the client's own GPU description into the session
// before running report_gpus. Versions 7 to 9 must take the GPUs from the vendor libraries,
// steered by TS_ variables or absent library names, while version 6 must use the client's
// description. The tests compare the output records, the stderr text and the requests the client
// received.
class GpuRecordsTest : public HostFixture {
protected:
    // Fetches the client's host_info, then reports; returns stderr without prefixes.
    std::string report(const std::string& coprocs) {
        client.set_host_info(host_info_with(coprocs));
        EXPECT_EQ(get_host_info(session), 0);
        // Forgets the host_info request, so that requests() afterwards shows only what report_gpus
        // asked.
        client.clear_requests();
        ::testing::internal::CaptureStderr();
        report_gpus(session, setup);
        std::string errors = without_prefixes(::testing::internal::GetCapturedStderr());
        ctx.output.flush();
        return errors;
    }

    GpuDetectionSetup setup;
};

TEST_F(GpuRecordsTest, VersionSevenAndLaterReportTheirOwnInventory) {
    // The clock is in kHz and the record holds whole MHz: 1392500 becomes 1392.
    SubstituteScenario cuda("TS_CUDA", "device=GeForce GTX 1050 Ti|1392500|6");
    SubstituteScenario cal("TS_CAL", "");
    SubstituteScenario opencl("TS_OPENCL", "platform=0|0|0;device=NVIDIA GeForce GTX 1050 Ti|NVIDIA Corporation|6|1392");
    for (int major : {7, 8, 9}) {
        SCOPED_TRACE(major);
        // Mode "wb" empties the file, so each version is judged on its own record alone.
        ctx.output.open(dir / "out", "wb");
        client.set_version(major);
        // The client's GPU has another name and other figures, so a record built from its
        // description would fail the comparison.
        std::string errors = report(cuda_coproc(1, "Ignored", 1, 1));
        EXPECT_EQ(records(), Lines{"GPU;NVIDIA;0;GeForce GTX 1050 Ti;-1;6;1392"});
        EXPECT_EQ(errors,
                  "No usable CAL devices found\n"
                  "Device NVIDIA GeForce GTX 1050 Ti already detected as NVIDIA GeForce GTX 1050 Ti\n");
        EXPECT_EQ(client.requests(), Lines{"exchange_versions"});
    }
}

TEST_F(GpuRecordsTest, VersionSevenWritesTheMessagesUnchanged) {
    // OpenCL's platform lines carry no line feed: the next diagnostic continues them.
    SubstituteScenario opencl("TS_OPENCL", "platform=-30|0|0;device=X|NVIDIA|1|1");
    setup.cuda_library = setup.cal_library = {absent_library()};
    client.set_version(7);
    std::string errors = report(cuda_coproc(1, "Ignored", 1, 1));
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(errors, "No NVIDIA library found\nNo ATI library found.\nCouldn't get PLATFORM_VERSION for platform #0; error -30");
}

// A count of exactly one gives a record; the other kind, with a count of 0, gives a diagnostic.
TEST_F(GpuRecordsTest, VersionSixTrustsOneGpuOfAKind) {
    client.set_version(6);
    std::string errors = report(ati_coproc(1, "Tahiti", 20, 925, 32));
    EXPECT_EQ(records(), Lines{"GPU;ATI/AMD;0;Tahiti;20;32;925"});
    EXPECT_EQ(errors, " Nombre de GPU NVIDIA non conforme: 0\n");
    EXPECT_EQ(client.requests(), Lines{"exchange_versions"});
}

TEST_F(GpuRecordsTest, VersionSixWithTwoOfAKindIsNotConformant) {
    client.set_version(6);
    std::string errors = report(cuda_coproc(2, "GTX 1080", 1733500, 20));
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(errors, " Nombre de GPU ATI/AMD non conforme: 0\n Nombre de GPU NVIDIA non conforme: 2\n");

    ctx.output.open(dir / "out", "wb");
    // 1733999 kHz gives 1733 MHz: the remainder is cut off, not rounded. The lone NVIDIA GPU is
    // still recorded although the ATI count of 3 is refused.
    errors = report(cuda_coproc(1, "GTX 1080", 1733999, 20) + ati_coproc(3, "Cayman", 15, 880, 24));
    EXPECT_EQ(records(), Lines{"GPU;NVIDIA;0;GTX 1080;-1;20;1733"});
    EXPECT_EQ(errors, " Nombre de GPU ATI/AMD non conforme: 3\n");
}

TEST_F(GpuRecordsTest, OtherVersionsOrNoAnswerWriteNothing) {
    client.set_version(5);
    EXPECT_EQ(report(cuda_coproc(1, "GT 710", 954000, 1)), "");
    EXPECT_EQ(client.requests(), Lines{"exchange_versions"});

    // No answer: asked once more, then given up.
    client.set_mode(FakeClient::Mode::refuse);
    client.clear_requests();
    ::testing::internal::CaptureStderr();
    // Called directly because report() first expects a successful get_host_info, which a refusing
    // client cannot give.
    report_gpus(session, setup);
    std::string errors = without_prefixes(::testing::internal::GetCapturedStderr());
    ctx.output.flush();
    EXPECT_EQ(errors, " can't connect to localhost can't connect to localhost");
    EXPECT_TRUE(records().empty());
}

}  // namespace
