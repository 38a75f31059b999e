#include "service/api/requests.hpp"

#include "base/timestamp.hpp"
#include "service/api/limits.hpp"

namespace wrendle::service::api {

ContentWrite readContent(Fields& f) {
  constexpr const char* kNotObject = "contentJson must be a JSON object";
  ContentWrite w;
  const auto type = f.body().typeOf("contentJson");
  if (type == simdjson::dom::element_type::OBJECT) {
    // The parse above validated it; the text is kept as sent, never written again.
    w.contentJson = std::string(f.body().rawMember("contentJson").value_or(""));
  } else if (type == simdjson::dom::element_type::STRING) {
    w.contentJson = f.string("contentJson", kMaxContentTextBytes);
    if (!isJsonObjectText(w.contentJson))
      f.refuse(Error::invalid(kNotObject));
  } else {
    f.refuse(Error::invalid(kNotObject));
  }
  w.contentText = f.string("contentText", kMaxContentTextBytes);
  return w;
}

int64_t readBase(Fields& f) {
  const auto ms = parseTimestamp(f.string("updatedAt", 64));
  if (!ms)
    f.refuse(Error::invalid("updatedAt must be an ISO 8601 timestamp"));
  return ms.value_or(0);
}

} // namespace wrendle::service::api
