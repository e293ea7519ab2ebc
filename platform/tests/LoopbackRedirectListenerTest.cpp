/*
 * Plays the browser's side of a sign-in redirect against a real listener on the loopback address.
 * One thread blocks in waitForCallback while the test sends plain HTTP requests. Only a request
 * for the redirect path ends the wait with an address; a time limit or a cancel ends it with an
 * error of kind cancelled. The last test covers which addresses may be handed to the system
 * browser.
 */
#include "platform/webauth/LoopbackRedirectListener.h"
#include "platform/webauth/BrowserOpener.h"

#include "tests/support/FakePlatformServer.h"
#include "tests/support/ThreadState.h"

#include <gtest/gtest.h>

#include <future>

using namespace divezuz;
using divezuz::testing::plainHttpGet;

TEST(LoopbackRedirectListener, ServesItsPathOnceAnswers404ElsewhereAndEchoesNothing) {
    auto listener = LoopbackRedirectListener::open();
    ASSERT_TRUE(listener);
    EXPECT_EQ(listener->redirectURI(),
              "http://127.0.0.1:" + std::to_string(listener->port()) + "/oauthredirect");
    const auto port = listener->port();
    // Waits on a second thread because each request below blocks this one until it is answered.
    auto waiting = std::async(std::launch::async, [&] {
        return listener->waitForCallback(CancelToken(), std::chrono::seconds(20));
    });

    const auto stray = plainHttpGet(port, "/favicon.ico?code=<script>");
    EXPECT_TRUE(stray.starts_with("HTTP/1.1 404")) << stray;
    EXPECT_EQ(stray.find("script"), std::string::npos);
    // An oversized request gets 431 and, like the stray one before it, leaves the wait running for
    // the real redirect.
    const auto huge = plainHttpGet(port, "/oauthredirect?code=" + std::string(20000, 'x'));
    EXPECT_TRUE(huge.starts_with("HTTP/1.1 431")) << huge.substr(0, 40);

    const auto done = plainHttpGet(port, "/oauthredirect?code=SECRETCODE&state=abc");
    EXPECT_TRUE(done.starts_with("HTTP/1.1 200")) << done;
    // The code goes to the waiting caller, query string and all, but must not appear in the page
    // sent to the browser.
    EXPECT_EQ(done.find("SECRETCODE"), std::string::npos);
    auto callback = waiting.get();
    ASSERT_TRUE(callback);
    EXPECT_EQ(*callback, listener->redirectURI() + "?code=SECRETCODE&state=abc");
    // Served once: nobody answers any more.
    EXPECT_FALSE(plainHttpGet(port, "/oauthredirect?code=again", std::chrono::milliseconds(300))
                     .starts_with("HTTP/1.1 200"));
}

TEST(LoopbackRedirectListener, CancelAndTimeLimitEndTheWaitAsCancelled) {
    auto listener = LoopbackRedirectListener::open();
    ASSERT_TRUE(listener);
    auto timedOut = listener->waitForCallback(CancelToken(), std::chrono::milliseconds(200));
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error().kind, WebAuthError::Kind::cancelled);

    // Cancelled only once the waiting thread sleeps in its poll: a token raised earlier is seen before it.
    CancelToken cancel;
    // Hands over the waiting thread's id, which the check below needs to see that thread blocked.
    std::promise<pid_t> waiter;
    auto waiting = std::async(std::launch::async, [&] {
        waiter.set_value(divezuz::testing::currentThreadID());
        return listener->waitForCallback(cancel, std::chrono::minutes(5));
    });
    EXPECT_TRUE(
        divezuz::testing::waitUntilBlockedIn(waiter.get_future().get(), divezuz::testing::pollCalls()));
    cancel.cancel();
    // Far shorter than the poll's own wake-ups: only the cancel ends the wait in time.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto cancelled = waiting.get();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, WebAuthError::Kind::cancelled);
}

TEST(BrowserOpener, OpensOnlyHttpsAddresses) {
    // One entry contains an https address without beginning with it, and another has the scheme
    // but no host.
    for (const char* url : {"http://accounts.example/", "file:///etc/passwd", "javascript:alert(1)",
                            "-a https://x/", "https://", ""}) {
        EXPECT_FALSE(isOpenableSignInURL(url)) << url;
        auto opened = openInSystemBrowser(url);
        ASSERT_FALSE(opened) << url;
        EXPECT_EQ(opened.error().kind, WebAuthError::Kind::openFailed);
    }
    // Accepted addresses go only to the check, since opening them would start a real browser. The
    // scheme is matched without regard to case.
    EXPECT_TRUE(isOpenableSignInURL("https://www.twitch.tv/activate"));
    EXPECT_TRUE(isOpenableSignInURL("HTTPS://accounts.example/o/oauth2/v2/auth?x=1"));
}
