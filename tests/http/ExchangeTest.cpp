#include <zlib.h>

#include "HTTPTestSupport.h"

using namespace velmore;

TEST(Exchange, GetGivesStatusHeadersAndText) {
  ScriptedServer server;
  server.Then(
      "HTTP/1.1 203 Quite Fine\r\nX-One: a\r\nx-one: b\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
      "Content-Length: 3\r\n\r\ngr\xFC");
  const auto response = Get(NewClient(), server.Url("/path?q=1"));
  EXPECT_EQ(response->GetStatus().Code, 203);
  EXPECT_EQ(response->GetStatus().Text, "Quite Fine");
  EXPECT_EQ(response->GetHeader("X-ONE"), "a, b");
  EXPECT_EQ(response->GetHeader("X-Two"), "");
  EXPECT_EQ(response->GetText(), "grü");
  EXPECT_EQ(response->GetBody(), "gr\xFC");
  EXPECT_EQ(response->GetURL(), server.Url("/path?q=1"));
  EXPECT_EQ(response->GetHeaders().size(), 4U);
  EXPECT_EQ(server.Requests()[0].Head.substr(0, 22), "GET /path?q=1 HTTP/1.1");
  EXPECT_EQ(server.Complaints(), "");
}

TEST(Exchange, PostSendsBodyTypeAndHeaders) {
  ScriptedServer server;
  server.Then(ScriptedServer::Ok("<ok/>"));
  const auto client = NewClient();
  client->GetSession()->SetUserAgent("Velmore EWS Client");
  client->GetRequestHeaders().SetAccept("text/xml");
  client->GetAdditionalHeaders().Add("X-AnchorMailbox=anna@example.com");
  client->GetAdditionalHeaders().Add("X-PreferServerAffinity=true");
  EXPECT_EQ(Post(client, server.Url(), "<a/>", "text/xml; charset=utf-8")->GetText(), "<ok/>");
  const auto request = server.Requests()[0];
  EXPECT_EQ(request.Method(), "POST");
  EXPECT_EQ(request.Body, "<a/>");
  EXPECT_EQ(request.Header("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(request.Header("Content-Length"), "4");
  EXPECT_EQ(request.Header("User-Agent"), "Velmore EWS Client");
  EXPECT_EQ(request.Header("Accept"), "text/xml");
  EXPECT_EQ(request.Header("X-AnchorMailbox"), "anna@example.com");
  EXPECT_EQ(request.Header("X-PreferServerAffinity"), "true");
  EXPECT_EQ(request.Header("Expect"), "");
  EXPECT_EQ(request.Header("Connection"), "");
}

TEST(Exchange, EmptyPostHasALengthOfZeroAndNoTypeOfItsOwn) {
  ScriptedServer server;
  server.Then(ScriptedServer::Ok(""));
  Post(NewClient(), server.Url(), "", "");
  EXPECT_EQ(server.Requests()[0].Header("Content-Length"), "0");
  EXPECT_EQ(server.Requests()[0].Header("Content-Type"), "");
}

TEST(Exchange, OtherVerbsGoOutAsThemselves) {
  ScriptedServer server;
  for (const auto verb : {TVqHTTPVerb::put, TVqHTTPVerb::remove, TVqHTTPVerb::options, TVqHTTPVerb::patch}) {
    server.Then(ScriptedServer::Ok(""));
    TVqRef<IVqHTTPResponse> response;
    NewClient()->Request(response, verb, server.Url());
    EXPECT_EQ(server.Requests().back().Method(), VqHTTPVerbText(verb));
  }
  server.Then("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
  TVqRef<IVqHTTPResponse> response;
  NewClient()->Request(response, TVqHTTPVerb::head, server.Url());
  EXPECT_EQ(server.Requests().back().Method(), "HEAD");
  EXPECT_EQ(response->GetBody(), "");
}

TEST(Exchange, ARequestMayBeChangedAndSentAgain) {
  ScriptedServer server;
  server.Then(ScriptedServer::Ok("1")).Then(ScriptedServer::Ok("2"));
  const auto client = NewClient();
  const auto request = client->CreateRequest(TVqHTTPVerb::post, server.Url(), "body", "text/xml");
  request->SetHeader("X-Mark", "one");
  EXPECT_EQ(request->GetHeader("x-mark"), "one");
  EXPECT_EQ(request->Execute()->GetText(), "1");
  request->SetHeader("x-mark", "");
  EXPECT_EQ(request->Execute()->GetText(), "2");
  EXPECT_EQ(server.Requests()[0].Header("X-Mark"), "one");
  EXPECT_EQ(server.Requests()[1].Header("X-Mark"), "");
  EXPECT_EQ(server.Requests()[1].Body, "body");
}

TEST(Exchange, AHeaderOfTheRequestWinsOverTheClients) {
  ScriptedServer server;
  server.Then(ScriptedServer::Ok(""));
  const auto client = NewClient();
  client->GetAdditionalHeaders().Add("X-Mark=client");
  client->GetRequestHeaders().SetAccept("text/xml");
  const auto request = client->CreateRequest(TVqHTTPVerb::get, server.Url());
  request->SetHeader("X-Mark", "request");
  request->SetHeader("Accept", "application/json");
  request->Execute();
  EXPECT_EQ(server.Requests()[0].Header("X-Mark"), "request");
  EXPECT_EQ(server.Requests()[0].Header("Accept"), "application/json");
}

TEST(Exchange, ConnectionHeaderAsSet) {
  ScriptedServer server;
  server.Then(ScriptedServer::Ok("")).Then(ScriptedServer::Ok("")).Then(ScriptedServer::Ok(""));
  const auto client = NewClient();
  client->GetRequestHeaders().SetConnection(TVqHTTPConnectionHeader::keepAlive);
  Get(client, server.Url());
  client->GetRequestHeaders().SetConnection(TVqHTTPConnectionHeader::close);
  Get(client, server.Url());
  Get(client, server.Url());
  EXPECT_EQ(server.Requests()[0].Header("Connection"), "Keep-Alive");
  EXPECT_EQ(server.Requests()[1].Header("Connection"), "close");
  EXPECT_EQ(server.Connections(), 2);
}

TEST(Exchange, HttpVersionAsSet) {
  ScriptedServer server;
  server.Then(ScriptedServer::Ok(""));
  const auto client = NewClient();
  client->SetHTTPVersion(TVqHTTPVersion::http10);
  Get(client, server.Url());
  EXPECT_NE(server.Requests()[0].Head.find(" HTTP/1.0\r\n"), std::string::npos);
}

TEST(Exchange, WhatCannotBeAHeaderIsRefused) {
  const auto client = NewClient();
  const auto request = client->CreateRequest(TVqHTTPVerb::get, "http://127.0.0.1:1/");
  EXPECT_THROW(request->SetHeader("X-Mark", "a\r\nX-Evil: b"), EVqHTTPInvalidArgument);
  EXPECT_THROW(request->SetHeader("X Mark", "a"), EVqHTTPInvalidArgument);
  EXPECT_THROW(request->SetHeader("", "a"), EVqHTTPInvalidArgument);
  EXPECT_THROW(request->SetCookie("a", "b; c"), EVqHTTPInvalidArgument);
  EXPECT_THROW(client->GetSession()->SetUserAgent("a\nb"), EVqHTTPInvalidArgument);
  client->GetAdditionalHeaders().Add("no equals sign");
  EXPECT_THROW(request->Execute(), EVqHTTPInvalidArgument);
  EXPECT_THROW(client->CreateRequest(TVqHTTPVerb::none, "http://127.0.0.1:1/")->Execute(), EVqHTTPInvalidArgument);
}

TEST(Exchange, CompressedRepliesAreAskedForAndRead) {
  std::string packed(1000, '\0');
  z_stream zip = {};
  ASSERT_EQ(deflateInit2(&zip, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string text = "compressed text, compressed text";
  zip.next_in = reinterpret_cast<Bytef*>(text.data());
  zip.avail_in = static_cast<uInt>(text.size());
  zip.next_out = reinterpret_cast<Bytef*>(packed.data());
  zip.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(deflate(&zip, Z_FINISH), Z_STREAM_END);
  packed.resize(zip.total_out);
  deflateEnd(&zip);

  ScriptedServer server;
  server.Then(ScriptedServer::Ok(packed, "Content-Encoding: gzip\r\n"))
      .Then(ScriptedServer::Ok("not compressed at all", "Content-Encoding: gzip\r\n"));
  const auto client = NewClient();
  EXPECT_EQ(Get(client, server.Url())->GetText(), text);
  EXPECT_NE(server.Requests()[0].Header("Accept-Encoding").find("gzip"), std::string::npos);
  EXPECT_EQ(NumberOf([&] { Get(client, server.Url()); }), 12152U);
}

TEST(Exchange, AReplyInSingleBytesAndChunksIsOneReply) {
  ScriptedServer server;
  server.Then(
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\r\nabc\r\n4;x=y\r\ndefg\r\n0\r\nX-Trailer: t\r\n\r\n",
       1,
       {},
       {},
       false,
       false,
       false,
       false});
  const auto response = Get(NewClient(), server.Url());
  EXPECT_EQ(response->GetStatus().Code, 200);
  EXPECT_EQ(response->GetBody(), "abcdefg");
}

TEST(Exchange, RedirectsAreGivenBackAndNotFollowed) {
  ScriptedServer other;
  ScriptedServer server;
  server.Then("HTTP/1.1 302 Found\r\nLocation: " + other.Url("/away") + "\r\nContent-Length: 0\r\n\r\n")
      .Then("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + other.Url("/away") + "\r\nContent-Length: 0\r\n\r\n");
  const auto client = NewClient();
  const auto response = Get(client, server.Url());
  EXPECT_EQ(response->GetStatus().Code, 302);
  EXPECT_EQ(response->GetHeader("location"), other.Url("/away"));
  EXPECT_EQ(Post(client, server.Url(), "x")->GetStatus().Code, 307);
  EXPECT_EQ(other.Connections(), 0);
}

TEST(Exchange, StatusesAreGivenBackUnlessTheCallerWantsAnException) {
  ScriptedServer server;
  server.Then("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n").Then("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n");
  const auto client = NewClient();
  EXPECT_EQ(Post(client, server.Url(), "x")->GetStatus().Code, 503);
  TVqRef<IVqHTTPResponse> response;
  try {
    client->Request(response, TVqHTTPVerb::post, server.Url(), "x", "text/xml", true);
    FAIL();
  } catch (const EVqHTTPException& error) {
    EXPECT_EQ(error.GetNumber(), 503U);
    EXPECT_STREQ(error.what(), "The server refused the request with status 503 (Busy).");
    EXPECT_FALSE(dynamic_cast<const EVqHTTPApiException*>(&error));
  }
}

TEST(Exchange, BrokenRepliesHaveTheirNumbers) {
  const auto number = [](ScriptedServer::Answer answer) {
    ScriptedServer server;
    server.Then(std::move(answer));
    return NumberOf([&] { Get(NewClient(), server.Url()); });
  };
  EXPECT_EQ(number({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\ncut", 0, {}, {}, true, false, false, false}), 12030U);
  EXPECT_EQ(
      number({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\ncut", 0, {}, {}, true, false, false, false}),
      12030U);
  EXPECT_EQ(
      number({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 0, {}, {}, true, false, false, false}),
      12030U)
      << "a chunk that is none";
  EXPECT_EQ(number({"SSH-2.0-OpenSSH\r\n", 0, {}, {}, true, false, false, false}), 12152U);
  EXPECT_EQ(number({"", 0, {}, {}, true, false, false, false}), 12030U);
  EXPECT_EQ(number({"HTTP/1.1 200 OK\r\nContent-Le", 0, {}, {}, false, true, false, false}), 12030U);
}

TEST(Exchange, AddressesThatCannotWork) {
  const auto client = NewClient();
  std::string text;
  EXPECT_EQ(NumberOf([&] { Get(client, ""); }, &text), 12005U);
  EXPECT_EQ(text, "The address is empty.");
  EXPECT_EQ(NumberOf([&] { Get(client, "no address"); }, &text), 12005U);
  EXPECT_EQ(text, "The address \"no address\" is not valid.");
  // Servers give addresses, too: of a long one the beginning is shown.
  const std::string x(100000, 'x');
  for (const std::string& address : {x, x + "://a/", "https://" + x + "/", "http://u@" + x.substr(0, 250) + "/"}) {
    EXPECT_NE(NumberOf([&] { Get(client, address); }, &text), 0U);
    EXPECT_LT(text.size(), 1000u);
  }
  EXPECT_EQ(NumberOf([&] { Get(client, "ftp://example.com/"); }), 12006U);
  EXPECT_EQ(NumberOf([&] { Get(client, "http://anna:geheim@127.0.0.1/"); }, &text), 12005U);
  EXPECT_EQ(text.find("geheim"), std::string::npos) << text;
  EXPECT_EQ(NumberOf([&] { Get(client, "http:/anna:geheim@127.0.0.1/"); }, &text), 12005U);
  EXPECT_EQ(text.find("geheim"), std::string::npos) << text;
  EXPECT_EQ(NumberOf([&] {
              Get(client, "http://a-label-of-more-than-sixty-three-characters-is-never-asked-for-on-the-net.example/");
            }),
            12007U);
}

TEST(Exchange, NobodyListening) {
  std::uint16_t port = 0;
  { port = ScriptedServer().Port(); }
  std::string text;
  EXPECT_EQ(NumberOf([&] { Get(NewClient(), "http://127.0.0.1:" + std::to_string(port) + "/"); }, &text), 12029U);
  EXPECT_NE(text.find("127.0.0.1:" + std::to_string(port)), std::string::npos);
}

TEST(Exchange, EventsComeInOrderAndMayAddHeaders) {
  ScriptedServer server;
  server.Then(ScriptedServer::Ok("x", "Set-Cookie: exchangecookie=abc; path=/\r\n"));
  const auto client = NewClient();
  std::string order;
  client->GetComponent()->SetOnRequest([&](TVqComponent& sender, const TVqRef<IVqHTTPRequest>& request) {
    EXPECT_EQ(&sender, client->GetComponent());
    request->SetHeader("X-Event", "yes");
    order += "request ";
  });
  client->GetComponent()->SetOnResponse([&](TVqComponent&, const TVqRef<IVqHTTPResponse>& response) {
    EXPECT_EQ(response->GetCookie("exchangecookie"), "abc");
    order += "response";
  });
  const auto request = client->CreateRequest(TVqHTTPVerb::get, server.Url());
  request->SetResponseHandler([&](const TVqRef<IVqHTTPResponse>& response) {
    EXPECT_EQ(response->GetText(), "x");
    order += "handler ";
  });
  request->Execute();
  EXPECT_EQ(order, "request handler response");
  EXPECT_EQ(server.Requests()[0].Header("X-Event"), "yes");
}

TEST(Exchange, ErrorEventIsForRequestsWithoutABodyOnly) {
  const auto client = NewClient();
  std::uint16_t port = 0;
  { port = ScriptedServer().Port(); }
  const string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  std::uint32_t seen = 0;
  client->SetOnError([&](TVqComponent&, const TVqRef<IVqHTTPRequest>& request, std::uint32_t error) {
    EXPECT_EQ(request->GetURL(), url);
    seen = error;
    throw EAbort("Error: " + std::to_string(error));
  });
  EXPECT_EQ(NumberOf([&] { Post(client, url, "x"); }), 12029U);
  EXPECT_EQ(seen, 0U);
  EXPECT_THROW(Get(client, url), EAbort);
  EXPECT_EQ(seen, 12029U);
}

TEST(Exchange, CookiesComeBackWithinASessionAndOnlyWhereWanted) {
  ScriptedServer server;
  server.Always([](const auto&) { return ScriptedServer::Answer{ScriptedServer::Ok("", "Set-Cookie: a=1\r\n")}; });
  TTestHTTPSession session;
  const auto one = NewClient(), two = NewClient(), three = NewClient();
  session.Join(one);
  session.Join(two);
  Get(one, server.Url());
  Get(two, server.Url());
  Get(three, server.Url());
  two->GetComponent()->SetUseCookies(false);
  Get(two, server.Url());
  EXPECT_EQ(server.Requests()[0].Header("Cookie"), "");
  EXPECT_EQ(server.Requests()[1].Header("Cookie"), "a=1");
  EXPECT_EQ(server.Requests()[2].Header("Cookie"), "") << "another session";
  EXPECT_EQ(server.Requests()[3].Header("Cookie"), "");
}

TEST(Exchange, ACookieOfTheRequestTakesThePlaceOfTheSessions) {
  ScriptedServer server;
  server.Then(ScriptedServer::Ok("")).Then(ScriptedServer::Ok(""));
  const auto client = NewClient();
  client->GetSession()->GetCookies().Add("", "exchangecookie=session");
  client->GetSession()->GetCookies().Add("", "other=1");
  const auto request = client->CreateRequest(TVqHTTPVerb::get, server.Url());
  request->SetCookie("exchangecookie", "request");
  request->Execute();
  EXPECT_EQ(server.Requests()[0].Header("Cookie"), "other=1; exchangecookie=request");
  request->SetCookie("exchangecookie", "");
  request->Execute();
  EXPECT_EQ(server.Requests()[1].Header("Cookie"), "exchangecookie=session; other=1");
}

TEST(ReplyAsStream, HandlerSeesWhatIsNotYetTakenOut) {
  ScriptedServer server;
  server.Then({ScriptedServer::Ok("abcdefgh"), 1, {}, {}, false, false, false, false});
  const auto client = NewClient();
  std::string taken;
  client->SetOnDataReceived([&](TVqComponent& sender, TVqHTTPReplyStream& stream) {
    EXPECT_EQ(&sender, client->GetComponent());
    for (; stream.GetSize() >= 3; stream.Consume(3)) taken += std::string(stream.Bytes().substr(0, 3)) + "|";
  });
  const auto response = Get(client, server.Url());
  EXPECT_EQ(taken, "abc|def|");
  EXPECT_EQ(response->GetBody(), "gh") << "what nobody took out";
}

TEST(ReplyAsStream, ArrivesBeforeTheReplyEnds) {
  ScriptedServer server;
  server.Then(
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n", 0, {}, {}, false, false, true, false});
  const auto client = NewClient();
  client->SetOnDataReceived([&](TVqComponent&, TVqHTTPReplyStream& stream) {
    EXPECT_EQ(stream.Bytes(), "first");
    throw EAbort("seen");
  });
  EXPECT_THROW(Get(client, server.Url()), EAbort) << "what the handler raises comes out of the request";
  EXPECT_TRUE(server.WaitFor([&] { return server.OpenConnections() == 0; })) << "and ends the connection";
}

TEST(ReplyAsStream, ErrorStatusesAreStreamedButRefusedLogonsAreNot) {
  ScriptedServer server;
  server.Then("HTTP/1.1 500 Error\r\nContent-Length: 5\r\n\r\nfault")
      .Then("HTTP/1.1 401 No\r\nWWW-Authenticate: Basic\r\nContent-Length: 4\r\n\r\npage");
  const auto client = NewClient();
  std::string seen;
  client->SetOnDataReceived([&](TVqComponent&, TVqHTTPReplyStream& stream) { seen += stream.TakeBytes(); });
  EXPECT_EQ(Get(client, server.Url())->GetStatus().Code, 500);
  const auto refused = Get(client, server.Url());
  EXPECT_EQ(refused->GetStatus().Code, 401);
  EXPECT_EQ(refused->GetBody(), "page");
  EXPECT_EQ(seen, "fault");
}

// Releases of libcurl before 8.1.1 write such a line behind the last header of the former reply, which is gone.
TEST(Exchange, AReplyThatBeginsWithAFoldedLine) {
  ScriptedServer server;
  const auto client = NewClient();
  for (int i = 0; i < 5; ++i) {
    server.Then(ScriptedServer::Ok("x", "X-Last: value\r\n"))
        .Then("HTTP/1.1 200 OK\r\n folded: " + std::string(2000, 'y') + "\r\nContent-Length: 1\r\n\r\nz");
    EXPECT_EQ(Get(client, server.Url())->GetHeader("X-Last"), "value");
    EXPECT_EQ(NumberOf([&] { Get(client, server.Url()); }), 12152U);
  }
  EXPECT_EQ(server.Complaints(), "");
}
