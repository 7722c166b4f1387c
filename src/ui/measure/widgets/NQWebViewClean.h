// Tidies a web view before it goes away: blanks its page, stops loading,
// drops what listens to it and takes it out of its parent.
#pragma once

class WebPage;

class NQWebViewClean {
public:
    static void cleanForDealloc(WebPage* webView);
};
