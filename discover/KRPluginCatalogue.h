#pragma once
// The plug-in records as the service sends them and as "plugins.xml" keeps
// them, and the merge of a new list with the stored catalogue. Pure: no
// files but the list's own, no queues; the manager applies what it decides.
//
// A record is kept whole. Read from it: "id" (the identity, which also names
// the plug-in's files, so only a whole number 0...2^31-1 is taken: a JSON
// integer or plain decimal digits), "data"."enable" (0, or missing, drops
// the record), "data"."mtime" (the version; text or number) and
// "data"."archive" (the zip's URL, used only when http or https).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace parlix {

class KRPluginCatalogue {
 public:
  static std::optional<int32_t> pluginId(const nlohmann::json& record);
  static bool isEnabled(const nlohmann::json& record);
  // "" when missing; numbers in decimal, so 7 and "7" are the same version.
  static std::string mtime(const nlohmann::json& record);
  static std::optional<std::string> archiveUrl(const nlohmann::json& record);

  // The records of a reply ("result"."data") that may enter the catalogue:
  // dictionaries, enabled, with a usable id, the first of each id, in reply
  // order. Nothing when "data" is not an array (a malformed reply changes
  // nothing).
  static std::optional<std::vector<nlohmann::json>> enabledRecords(const nlohmann::json& reply);

  struct Candidate {
    nlohmann::json record;
    int32_t id = 0;
    // Whether the plug-in's folder is on disk now.
    bool folderExists = false;
  };
  struct Plan {
    // The new catalogue: the reply's records that are current, downloading
    // or about to download, in reply order.
    std::vector<nlohmann::json> catalogue;
    // Downloads that go on: same id and version as the reply's.
    std::vector<int32_t> keepDownloading;
    // Downloads to start, with their archive URLs.
    std::vector<std::pair<nlohmann::json, std::string>> download;
  };
  // `stored` is the catalogue now; `downloading` maps the id of each running
  // download to its version. A record with a running download of the same
  // version waits for it; one whose stored record has the same version and
  // whose folder exists needs nothing; any other is downloaded, or dropped
  // when its archive URL is not http(s).
  static Plan merge(const std::vector<Candidate>& candidates, const std::vector<nlohmann::json>& stored,
                    const std::map<int32_t, std::string>& downloading);

  // The records of an XML property list holding an array of dictionaries;
  // nothing when the file is missing or is not such a list.
  static std::optional<std::vector<nlohmann::json>> read(const std::string& path);
  // Writes the records as an XML property list, atomically. JSON nulls have
  // no property-list form and are left out.
  static bool write(const std::vector<nlohmann::json>& records, const std::string& path);
};

}  // namespace parlix
