// Request pieces more than one resource reads: a content write's fields and the `updatedAt` a
// save is based on.
#pragma once

#include "service/api/body.hpp"
#include "service/store/records.hpp"

namespace wrendle::service::api {

// `contentJson` (a JSON object, kept as the exact bytes received, or JSON text of an object)
// and `contentText`.
ContentWrite readContent(Fields& f);

// `updatedAt` as milliseconds: an ISO 8601 timestamp.
int64_t readBase(Fields& f);

} // namespace wrendle::service::api
