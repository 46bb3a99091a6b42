#include <cstring>

#include "db/store.h"

namespace report {
namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// postgresql://user:secret@host/db -> postgresql://user:***@host/db
std::string without_password(const std::string& uri) {
    size_t scheme = uri.find("://");
    size_t at = uri.find('@', scheme == std::string::npos ? 0 : scheme + 3);
    if (scheme == std::string::npos || at == std::string::npos) return uri;
    size_t colon = uri.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return uri;
    return uri.substr(0, colon + 1) + "***" + uri.substr(at);
}

}  // namespace

DbTarget parse_db_url(const std::string& url) {
    DbTarget target;
    if (starts_with(url, "postgresql://") || starts_with(url, "postgres://")) {
        target.postgresql = true;
        target.location = url;
        target.shown = without_password(url);
        return target;
    }
    target.location = url.empty() ? kDefaultDatabase : url;
    if (starts_with(target.location, "sqlite://")) target.location.erase(0, 9);
    else if (starts_with(target.location, "sqlite:")) target.location.erase(0, 7);
    target.shown = target.location;
    return target;
}

}  // namespace report
