#pragma once

// Records of the attachment statements (attachments.cpp).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.hpp"

namespace ruk::db {

// A file filed under a principle.
struct Attachment {
  std::int32_t ID = 0;
  std::int32_t PrincipleID = 0;
  base::DateTime Created;   // the database's clock at insert
  base::DateTime Modified;  // the database's clock at the last change
  std::string Name;
  std::string Filename;
  std::string File;
  std::string Type;
  std::int32_t Size = 0;
  std::string Description;
  bool Archived = false;  // deleted attachments stay, archived

  static constexpr std::string_view kKeys[] = {"id",   "principle_id", "created", "modified",
                                               "name", "filename",     "file",    "type",
                                               "size", "description",  "archived"};
};

// A new attachment; its times are the database's and it starts unarchived.
struct CreateAttachmentParams {
  std::int32_t PrincipleID = 0;
  std::string Name;
  std::string Filename;
  std::string File;
  std::string Type;
  std::int32_t Size = 0;
  std::string Description;

  static constexpr std::string_view kKeys[] = {"principle_id", "name", "filename",   "file",
                                               "type",         "size", "description"};
};

struct UpdateAttachmentParams {
  std::string Name;
  std::string Description;
  std::int32_t ID = 0;

  static constexpr std::string_view kKeys[] = {"name", "description", "id"};
};

struct ListAttachmentsParams {
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

struct ListArchivedAttachmentsParams {
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

}  // namespace ruk::db
