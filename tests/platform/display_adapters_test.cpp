// Display adapters from a made-up sysfs tree and PCI ID database.
#include "platform/display_adapters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

// SetUp lays out what the cards have in common, each test adds its own cards under class/drm, and
// list() reads the tree through an AdapterSource rooted in the temporary directory.
class DisplayAdapters : public ::testing::Test {
protected:
    void SetUp() override {
        // Vendors start at the margin, devices have one tab and subsystems two. The second vendor
        // has no devices, which gives the tests a card whose vendor is known and whose device is
        // not.
        write_file(root / "pci.ids",
                   "# made up\n"
                   "10de  NVIDIA Corporation\n"
                   "\t1c82  GP107 [GeForce GTX 1050 Ti]\n"
                   "\t\t1458 3713  GV-N105TOC-4GD\n"
                   "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n");
        make_dirs(root / "sys/bus/pci/drivers/nvidia");
        make_dirs(root / "sys/bus/platform/drivers/simple-framebuffer");
        make_dirs(root / "sys/class/drm");
        // A plain file among the card directories, which must not be taken for an adapter.
        write_file(root / "sys/class/drm/version", "drm 1.1.0\n");
    }

    // A PCI card: its device directory with the id attributes, linked from class/drm.
    void pci_card(const std::string& card, const std::string& slot, const std::string& vendor,
                  const std::string& device, bool with_subsystem_ids = true) {
        std::string dir = root / ("sys/devices/pci0000:00/" + slot);
        write_file(dir + "/vendor", vendor + "\n");
        write_file(dir + "/device", device + "\n");
        if (with_subsystem_ids) {
            write_file(dir + "/subsystem_vendor", "0x1458\n");
            write_file(dir + "/subsystem_device", "0x3713\n");
            write_file(dir + "/revision", "0xa1\n");
        }
        // The links come after the attribute files, because symlink needs the device directory to
        // exist already.
        link(root / "sys/bus/pci", dir + "/subsystem");
        link(root / "sys/bus/pci/drivers/nvidia", dir + "/driver");
        make_dirs(root / ("sys/class/drm/" + card));
        link(dir, root / ("sys/class/drm/" + card + "/device"));
    }

    static void link(const std::string& target, const std::string& name) {
        // ASSERT_EQ returns from link() alone, so the caller carries on after a failed link, with
        // the failure recorded.
        ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0) << name;
    }

    std::vector<platform::DisplayAdapter> list(const std::string& names_file) {
        platform::AdapterSource source;
        source.root = root / "sys";
        source.pci_names_file = names_file;
        return platform::list_display_adapters(source);
    }

    TempDir root;
};

// Card10 is made first and must come last. Sorting the names as text would put it before card2.
TEST_F(DisplayAdapters, CardsInNumberOrderWithWindowsStyleIdsAndDatabaseNames) {
    pci_card("card10", "0000:02:00.0", "0x1002", "0x67df");
    pci_card("card0", "0000:01:00.0", "0x10de", "0x1c82");
    make_dirs(root / "sys/class/drm/card0-HDMI-A-1");  // a connector, not an adapter
    make_dirs(root / "sys/class/drm/renderD128");
    // A firmware framebuffer, not on PCI.
    std::string fb = root / "sys/devices/platform/simple-framebuffer.0";
    make_dirs(fb);
    link(root / "sys/bus/platform", fb + "/subsystem");
    link(root / "sys/bus/platform/drivers/simple-framebuffer", fb + "/driver");
    make_dirs(root / "sys/class/drm/card2");
    link(fb, root / "sys/class/drm/card2/device");
    // It still takes a place in the list, as adapters[2] with an empty id.
    make_dirs(root / "sys/class/drm/card3");  // no device behind it

    auto adapters = list(root / "pci.ids");
    ASSERT_EQ(adapters.size(), 4u);
    // The ids lose their 0x and are in capitals. SUBSYS joins the subsystem device and then its
    // vendor, so 0x3713 and 0x1458 give 37131458.
    EXPECT_EQ(adapters[0].device_id, "PCI\\VEN_10DE&DEV_1C82&SUBSYS_37131458&REV_A1");
    EXPECT_EQ(adapters[0].device_string, "NVIDIA Corporation GP107 [GeForce GTX 1050 Ti]");
    EXPECT_EQ(adapters[1].device_id, "PLATFORM\\simple-framebuffer.0");
    EXPECT_EQ(adapters[1].device_string, "simple-framebuffer");
    EXPECT_EQ(adapters[2].device_id, "");
    // Vendor known, device not: the ids in hex.
    EXPECT_EQ(adapters[3].device_id, "PCI\\VEN_1002&DEV_67DF&SUBSYS_37131458&REV_A1");
    EXPECT_EQ(adapters[3].device_string, "1002:67df");
}

// Missing subsystem ids and revision are filled with zeros, so the id keeps its full form. Without
// names the description falls back to vendor:device in lower-case hex.
TEST_F(DisplayAdapters, WithoutTheDatabaseOrSubsystemIdsStillIdentifiesTheCard) {
    pci_card("card0", "0000:01:00.0", "0x10de", "0x1c82", false);
    auto adapters = list(root / "missing.ids");
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].device_id, "PCI\\VEN_10DE&DEV_1C82&SUBSYS_00000000&REV_00");
    EXPECT_EQ(adapters[0].device_string, "10de:1c82");
}

TEST_F(DisplayAdapters, NoDrmClassMeansNoAdapter) {
    platform::AdapterSource source;
    // The directory does not exist, and the answer is an empty list.
    source.root = root / "nothing-here";
    EXPECT_TRUE(platform::list_display_adapters(source).empty());
}

}  // namespace
