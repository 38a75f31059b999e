#include "client/service/timestamps.hpp"

#include <chrono>
#include <cstdio>

namespace wrendle::client::service {

namespace {

bool digits(std::string_view s, std::size_t pos, std::size_t count) {
  if (pos + count > s.size()) {
    return false;
  }
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') {
      return false;
    }
  }
  return true;
}

int number(std::string_view s, std::size_t pos, std::size_t count) {
  int v = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// The parts of a matching string, positions checked.
struct Parts {
  int year, month, day, hour, minute, second, millis;
  int offsetMinutes; // east of UTC
};

std::optional<Parts> split(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS is 19 characters with separators at fixed places.
  if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' ||
      !digits(s, 8, 2) || s[10] != 'T' || !digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) ||
      s[16] != ':' || !digits(s, 17, 2)) {
    return std::nullopt;
  }
  Parts p{number(s, 0, 4),
          number(s, 5, 2),
          number(s, 8, 2),
          number(s, 11, 2),
          number(s, 14, 2),
          number(s, 17, 2),
          0,
          0};
  std::size_t pos = 19;
  if (s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      ++pos;
    }
    if (pos == start) {
      return std::nullopt;
    }
    std::string ms(s.substr(start, std::min<std::size_t>(pos - start, 3)));
    ms.resize(3, '0');
    p.millis = number(ms, 0, 3);
  }
  std::string_view zone = s.substr(pos);
  if (zone == "Z") {
    return p;
  }
  if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) &&
      zone[3] == ':' && digits(zone, 4, 2)) {
    int minutes = number(zone, 1, 2) * 60 + number(zone, 4, 2);
    p.offsetMinutes = zone[0] == '+' ? minutes : -minutes;
    return p;
  }
  return std::nullopt;
}

} // namespace

bool isIsoTimestamp(std::string_view text) {
  return split(text).has_value();
}

std::optional<std::int64_t> parseIsoTimestamp(std::string_view text) {
  auto p = split(text);
  if (!p) {
    return std::nullopt;
  }
  using namespace std::chrono;
  year_month_day date{year(p->year), month(static_cast<unsigned>(p->month)),
                      day(static_cast<unsigned>(p->day))};
  if (!date.ok() || p->hour > 23 || p->minute > 59 || p->second > 59) {
    return std::nullopt;
  }
  std::int64_t days = sys_days(date).time_since_epoch().count();
  std::int64_t seconds = days * 86400 + p->hour * 3600 + p->minute * 60 + p->second -
                         static_cast<std::int64_t>(p->offsetMinutes) * 60;
  return seconds * 1000 + p->millis;
}

std::string formatIsoTimestamp(std::int64_t epochMillis) {
  using namespace std::chrono;
  std::int64_t millis = epochMillis % 1000;
  std::int64_t seconds = epochMillis / 1000;
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  year_month_day date{sys_days(std::chrono::days(days))};
  char out[40];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(rest / 3600), int(rest / 60 % 60),
                int(rest % 60), int(millis));
  return out;
}

json convertTimestamps(json answer) {
  if (answer.is_string()) {
    if (auto ms = parseIsoTimestamp(answer.get_ref<const std::string&>())) {
      return formatIsoTimestamp(*ms);
    }
    return answer;
  }
  if (answer.is_structured()) {
    for (auto& element : answer) {
      element = convertTimestamps(std::move(element));
    }
  }
  return answer;
}

} // namespace wrendle::client::service
