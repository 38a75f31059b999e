#include "shell/signin/callback_page.hpp"

namespace wrendle::shell::signin {

namespace {

// The mark is a wren drawn in currentColor: round body, cocked tail, short beak. The eye is
// cut out with the even-odd rule, so the mark stays one colour in both themes.
constexpr std::string_view kPage = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<title>Signed in to Wrendle</title>
<style>
:root {
  --paper: #fbfaf7;
  --ink: #2b2a26;
  --quiet: #6f6a5f;
}
@media (prefers-color-scheme: dark) {
  :root {
    --paper: #15140f;
    --ink: #e9e5db;
    --quiet: #918b7e;
  }
}
html, body { height: 100%; margin: 0; }
body {
  display: flex;
  align-items: center;
  justify-content: center;
  background: var(--paper);
  color: var(--ink);
  font: 15px/1.65 "Iowan Old Style", "Palatino Linotype", Palatino, Georgia, serif;
}
main {
  box-sizing: border-box;
  max-width: 27rem;
  padding: 2rem;
  text-align: center;
  animation: arrive 0.5s ease-out both;
}
.mark { display: block; width: 34px; height: 34px; margin: 0 auto 1rem; }
h1 { margin: 0 0 0.5rem; font-size: 1.375rem; font-weight: 600; letter-spacing: -0.01em; }
p { margin: 0; color: var(--quiet); font-size: 0.9375rem; }
@keyframes arrive {
  from { opacity: 0; transform: translateY(6px); }
  to { opacity: 1; transform: translateY(0); }
}
@media (prefers-reduced-motion: reduce) {
  main { animation: none; }
}
</style>
</head>
<body>
<main>
<svg class="mark" viewBox="0 0 34 34" aria-hidden="true" focusable="false">
<path fill="currentColor" fill-rule="evenodd" d="M4.5 6.5 11 17.5A9.5 7.5 0 0 0 19 28h2.5l-1.5 3.5h1.6l1.6-3.8A8.5 7 0 0 0 28 17.2l4.5-1.7-4.6-.9A5.5 5.5 0 0 0 18 13.5l-9-8.5zM24.3 13.2a1.2 1.2 0 1 0 0 .1z"/>
</svg>
<h1>You're signed in.</h1>
<p>Wrendle is ready — you can close this tab.</p>
</main>
<script>
setTimeout(function () {
  try { window.close(); } catch (e) {}
}, 1200);
</script>
</body>
</html>
)html";

} // namespace

std::string_view callbackPage() noexcept {
  return kPage;
}

} // namespace wrendle::shell::signin
