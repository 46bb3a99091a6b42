// Display adapters through EnumDisplayDevicesA: the system's own, and a
// played enumeration for the rules the host records rely on.
#include "platform/display_adapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/display_enumeration.h"

namespace {

struct Played {
    std::string id;
    std::string name;
    bool listed;  // false: the system refuses this index
};

std::vector<Played> g_played;
std::vector<std::string> g_faults;  // what the calls got wrong

// Up to the whole field, with no terminating NUL when the text fills it.
template <size_t N>
void fill(CHAR (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

BOOL WINAPI play(LPCSTR device, DWORD index, PDISPLAY_DEVICEA record, DWORD flags) {
    if (device != nullptr) g_faults.push_back("device name given");
    if (flags != 0) g_faults.push_back("flags given");
    if (record->cb != 424) g_faults.push_back("cb " + std::to_string(record->cb));
    if (index >= g_played.size() || !g_played[index].listed) return FALSE;
    // As the system does, whatever the previous call left in the record.
    fill(record->DeviceID, g_played[index].id);
    fill(record->DeviceString, g_played[index].name);
    return TRUE;
}

std::vector<platform::DisplayAdapter> enumerate(const std::vector<Played>& played) {
    g_played = played;
    g_faults.clear();
    return platform::enumerate_display_adapters(play);
}

TEST(DisplayAdaptersWin32, EveryListedAdapterInIndexOrderUpToTheFirstRefusal) {
    const std::string full(128, 'X');  // no room left for a terminating NUL
    auto adapters = enumerate({{"PCI\\VEN_10DE&DEV_1C82&SUBSYS_37131458&REV_A1", "NVIDIA GeForce GTX 1050 Ti", true},
                               {"", "Remote display", true},
                               {"PCI\\VEN_1002&DEV_67DF", full, true},
                               {"", "", false},
                               {"PCI\\VEN_8086&DEV_1912", "after the refusal", true}});
    EXPECT_TRUE(g_faults.empty()) << g_faults.front();
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].device_id, "PCI\\VEN_10DE&DEV_1C82&SUBSYS_37131458&REV_A1");
    EXPECT_EQ(adapters[0].device_string, "NVIDIA GeForce GTX 1050 Ti");
    // Left for the host records to pass over.
    EXPECT_EQ(adapters[1].device_id, "");
    EXPECT_EQ(adapters[1].device_string, "Remote display");
    EXPECT_EQ(adapters[2].device_string, full);
}

TEST(DisplayAdaptersWin32, NoAdapterWhenTheFirstIndexIsRefused) {
    EXPECT_TRUE(enumerate({{"", "", false}, {"PCI\\VEN_1234", "later", true}}).empty());
    EXPECT_TRUE(g_faults.empty());
}

TEST(DisplayAdaptersWin32, TheSystemListsItsAdaptersWithTheirNames) {
    // Wine lists its "Wine Adapter"; a Windows host at least its basic display.
    auto adapters = platform::list_display_adapters();
    ASSERT_FALSE(adapters.empty());
    for (const auto& adapter : adapters) {
        EXPECT_FALSE(adapter.device_string.empty()) << adapter.device_id;
        std::printf("adapter: [%s] [%s]\n", adapter.device_id.c_str(), adapter.device_string.c_str());
    }
}

}  // namespace
