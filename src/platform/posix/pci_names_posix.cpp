#include "platform/posix/pci_names.h"

#include <pci/pci.h>

#include "platform/dynamic_library.h"

namespace platform {
namespace {

// libpci's default warning handler writes to stderr; lookups of unknown
// ids are routine here.
void quiet(char*, ...) {}

}  // namespace

struct PciNames::Access {
    decltype(pci_cleanup)* cleanup = nullptr;
    decltype(pci_lookup_name)* lookup_name = nullptr;
    pci_access* pci = nullptr;
};

PciNames::PciNames(const std::string& names_file) : names_file_(names_file) {}

PciNames::~PciNames() {
    if (access_ != nullptr) {
        access_->cleanup(access_->pci);
        delete access_;
    }
}

std::string PciNames::device_name(unsigned vendor, unsigned device) {
    if (!tried_) {
        tried_ = true;
        DynamicLibrary library = DynamicLibrary::load({"libpci.so.3", "libpci.so"});
        auto alloc = library.function<decltype(pci_alloc)>("pci_alloc");
        auto cleanup = library.function<decltype(pci_cleanup)>("pci_cleanup");
        auto lookup_name = library.function<decltype(pci_lookup_name)>("pci_lookup_name");
        auto set_path = library.function<decltype(pci_set_name_list_path)>("pci_set_name_list_path");
        if (alloc == nullptr || cleanup == nullptr || lookup_name == nullptr || set_path == nullptr) {
            return std::string();
        }
        // Only the name database is used: pci_init would probe the bus and
        // its error handler ends the process when no access method works.
        pci_access* pci = alloc();
        if (pci == nullptr) return std::string();
        pci->warning = quiet;
        pci->debug = quiet;
        if (!names_file_.empty()) set_path(pci, &names_file_[0], 0);
        access_ = new Access{cleanup, lookup_name, pci};
    }
    if (access_ == nullptr) return std::string();

    int flags = PCI_LOOKUP_VENDOR | PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_NUMBERS;
    // A given database is the whole truth (tests); otherwise udev's hwdb may
    // know devices newer than the file.
    if (!names_file_.empty()) flags |= PCI_LOOKUP_NO_HWDB;
    char buffer[256];
    const char* name = access_->lookup_name(access_->pci, buffer, sizeof buffer, flags,
                                            static_cast<int>(vendor), static_cast<int>(device));
    return name != nullptr ? std::string(name) : std::string();
}

}  // namespace platform
