#pragma once

// Records of the box statements (boxes.cpp).

#include <cstdint>
#include <string>
#include <string_view>

namespace ruk::db {

// A box of a shipment; measures and weight are decimal text.
struct Box {
  std::int32_t ID = 0;
  std::int32_t ShipmentID = 0;
  std::string Length;
  std::string Width;
  std::string Height;
  std::string Weight;

  static constexpr std::string_view kKeys[] = {"id",    "shipment_id", "length",
                                               "width", "height",      "weight"};
};

struct CreateBoxParams {
  std::int32_t ShipmentID = 0;
  std::string Length;
  std::string Width;
  std::string Height;
  std::string Weight;

  static constexpr std::string_view kKeys[] = {"shipment_id", "length", "width", "height",
                                               "weight"};
};

// New measures of the box `ID`; it stays in its shipment.
struct UpdateBoxParams {
  std::string Length;
  std::string Width;
  std::string Height;
  std::string Weight;
  std::int32_t ID = 0;

  static constexpr std::string_view kKeys[] = {"length", "width", "height", "weight", "id"};
};

struct ListBoxesParams {
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

}  // namespace ruk::db
