// The host block against the substitute client: the identity gate, the
// host records, the host information request and the GPU gate.
#include "host/host_description.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "host/host_fixture.h"
#include "platform/processors.h"

namespace {

using Lines = std::vector<std::string>;

// Runs write_host_description against a fake client and a made-up sysfs tree, and checks what it
// writes, asks and returns. The constructor builds the tree and disables GPU detection; a test
// then chooses test mode or fills in init_data, and calls run(). The identity comes first: without
// it nothing is written or requested. With it come the host and adapter records, then the host
// information request, and a version exchange only when the client reports a GPU.
class HostDescriptionTest : public HostFixture {
protected:
    HostDescriptionTest() {
        sources.adapters.root = dir / "sys";
        sources.adapters.pci_names_file = dir / "pci.ids";
        // The device line must start with a tab: in the pci.ids format that places 1c82 under
        // vendor 10de. Both names together form the text at the end of kEdd.
        write_file(dir / "pci.ids", "10de  NVIDIA Corporation\n\t1c82  GP107 [GeForce GTX 1050 Ti]\n");
        // card0 is a PCI GPU, card1 has no device behind it, card2 is a PCI GPU.
        for (const char* card : {"card0", "card2"}) {
            std::string device = dir / (std::string("sys/devices/") + card);
            write_file(device + "/vendor", "0x10de\n");
            write_file(device + "/device", "0x1c82\n");
            make_dirs(dir / (std::string("sys/class/drm/") + card));
            // As in real sysfs, "device" is a link to the directory holding the vendor and device
            // ids. The card's directory has to exist before the link can be made in it.
            EXPECT_EQ(::symlink(device.c_str(), (dir / (std::string("sys/class/drm/") + card + "/device")).c_str()), 0);
        }
        make_dirs(dir / "sys/class/drm/card1");
        // No GPU detection may run here unless a test asks for it.
        sources.gpus.opencl_library = sources.gpus.cuda_library = sources.gpus.cal_library = {"libtaskscope-absent.so"};
    }

    bool run(std::string* errors = nullptr) {
        ::testing::internal::CaptureStderr();
        bool established = write_host_description(session, sources);
        std::string text = ::testing::internal::GetCapturedStderr();
        if (errors != nullptr) *errors = without_prefixes(text);
        return established;
    }

    void init_data(int hostid, const char* model, int ncpus) {
        ctx.init_data.hostid = hostid;
        // strncpy fills the rest with zeros, so a short model leaves nothing of a longer earlier
        // one. The last byte of the field is not written.
        std::strncpy(ctx.init_data.host_info.p_model, model, sizeof ctx.init_data.host_info.p_model - 1);
        ctx.init_data.host_info.p_ncpus = ncpus;
    }

    HostSources sources;
};

// The record expected for each of card0 and card2. The ids appear in upper case, and the tree
// holds no subsystem or revision file, which goes with the zeros here.
const char kEdd[] = "edd;PCI\\VEN_10DE&DEV_1C82&SUBSYS_00000000&REV_00;NVIDIA Corporation GP107 [GeForce GTX 1050 Ti]";

TEST_F(HostDescriptionTest, TestModeDescribesTheFixedHostAndItsAdapters) {
    ctx.settings.test_mode = true;
    init_data(99, "real model", 64);  // not read in test mode
    std::string errors;
    EXPECT_TRUE(run(&errors));
    EXPECT_EQ(records(), (Lines{"hostid;1", "p_model;cpu;5;4", kEdd, kEdd}));
    EXPECT_EQ(ctx.host.hostid, 1);
    EXPECT_EQ(ctx.host.system_ncpus, 4);
    EXPECT_EQ(errors, "");
    // The client reports no GPU: no version exchange, no GPU record.
    EXPECT_EQ(client.requests(), Lines{"get_host_info"});
    EXPECT_EQ(ctx.counters.last_failed_request, 0);
}

TEST_F(HostDescriptionTest, InitDataGivesTheIdentityAndTheSystemItsProcessorCount) {
    // The semicolon in the model reaches the record unescaped, so that line cannot simply be split
    // at each semicolon.
    init_data(4242, "AMD Ryzen; 9", 16);
    EXPECT_TRUE(run());
    Lines lines = records();
    // Stops the test here if records are missing, since the next lines index the first two.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "hostid;4242");
    EXPECT_EQ(lines[1], "p_model;AMD Ryzen; 9;16;" + std::to_string(platform::processor_count()));
    EXPECT_EQ(platform::processor_count(), static_cast<int32_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST_F(HostDescriptionTest, WithoutHostIdOrModelNothingIsWrittenOrAsked) {
    // Each pair lacks one half of the identity: a zero host id with a model, then a host id with
    // an empty model.
    for (auto identity : {std::make_pair(0, "cpu"), std::make_pair(7, "")}) {
        init_data(identity.first, identity.second, 2);
        EXPECT_FALSE(run());
        EXPECT_FALSE(ctx.host.established());
    }
    // Pushes out anything still buffered, so that a record written by mistake would be seen.
    ctx.output.flush();
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(client.requests().empty());
}

TEST_F(HostDescriptionTest, FailedHostInfoRequestIsReportedAfterTheRecords) {
    ctx.settings.test_mode = true;
    client.set_mode(FakeClient::Mode::refuse);
    std::string errors;
    EXPECT_TRUE(run(&errors));
    EXPECT_EQ(records(), (Lines{"hostid;1", "p_model;cpu;5;4", kEdd, kEdd}));
    EXPECT_EQ(errors, " can't connect to localhost Erreur reception host_info\n");
    // A failed request leaves kStart here, where a successful run leaves 0; the return value stays
    // true all the same.
    EXPECT_EQ(ctx.counters.last_failed_request, static_cast<int32_t>(kStart));
}

TEST_F(HostDescriptionTest, AClientThatKnowsAGpuGetsTheGpuRecords) {
    ctx.settings.test_mode = true;
    // Version 6 takes the GPU from the client's description, so the record appears even though the
    // fixture names only absent vendor libraries.
    client.set_version(6);
    client.set_host_info(host_info_with(cuda_coproc(1, "GeForce GTX 1050 Ti", 1392500, 6)));
    std::string errors;
    EXPECT_TRUE(run(&errors));
    EXPECT_EQ(records_of("GPU"), Lines{"GPU;NVIDIA;0;GeForce GTX 1050 Ti;-1;6;1392"});
    EXPECT_EQ(errors, " Nombre de GPU ATI/AMD non conforme: 0\n");
    EXPECT_EQ(client.requests(), (Lines{"get_host_info", "exchange_versions"}));
}

}  // namespace
