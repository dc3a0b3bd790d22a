/*
 * Builds document records and converts them to and from JSON objects keyed by field name. Writing
 * and reading list the same eleven keys separately, so a new field has to be added to the struct
 * and to both functions, or it is lost on the way through JSON.
 */
#include "index/VaultDocument.h"

#include "platform/JsonFields.h"

#include <algorithm>

namespace quillstone {

// Takes the strings by value and moves them into place, so temporaries are not copied. The token
// estimate is raised to at least 1: 0 and -5 both become 1, while 250 stays.
VaultDocument::VaultDocument(std::string docId_, std::string vaultId_, std::string filename_, std::string filePath_,
                             std::string sha256_, std::int64_t pageCount_, bool isEncrypted_, bool allowsCommenting_,
                             std::string ocrEngine_, std::string folioLabel_, std::int64_t totalTokensEst_)
    : docId(std::move(docId_)), vaultId(std::move(vaultId_)), filename(std::move(filename_)),
      filePath(std::move(filePath_)), sha256(std::move(sha256_)), pageCount(pageCount_), isEncrypted(isEncrypted_),
      allowsCommenting(allowsCommenting_), ocrEngine(std::move(ocrEngine_)), folioLabel(std::move(folioLabel_)),
      totalTokensEst(std::max<std::int64_t>(totalTokensEst_, 1))
{
}

void to_json(nlohmann::json& j, const VaultDocument& d)
{
    j = nlohmann::json{{"docId", d.docId},
                       {"vaultId", d.vaultId},
                       {"filename", d.filename},
                       {"filePath", d.filePath},
                       {"sha256", d.sha256},
                       {"pageCount", d.pageCount},
                       {"isEncrypted", d.isEncrypted},
                       {"allowsCommenting", d.allowsCommenting},
                       {"ocrEngine", d.ocrEngine},
                       {"folioLabel", d.folioLabel},
                       {"totalTokensEst", d.totalTokensEst}};
}

void from_json(const nlohmann::json& j, VaultDocument& d)
{
    // Filled separately and moved into `d` at the end, so an exception while a field is being read
    // leaves the caller's record unchanged.
    VaultDocument out;
    out.docId = JsonFields::text(j, "docId");
    out.vaultId = JsonFields::text(j, "vaultId");
    out.filename = JsonFields::text(j, "filename");
    out.filePath = JsonFields::text(j, "filePath");
    out.sha256 = JsonFields::text(j, "sha256");
    out.pageCount = JsonFields::integer(j, "pageCount");
    out.isEncrypted = JsonFields::flag(j, "isEncrypted");
    out.allowsCommenting = JsonFields::flag(j, "allowsCommenting");
    out.ocrEngine = JsonFields::text(j, "ocrEngine");
    out.folioLabel = JsonFields::text(j, "folioLabel");
    out.totalTokensEst = JsonFields::integer(j, "totalTokensEst");
    d = std::move(out);
}

} // namespace quillstone
