#include <map>

#include "HTTPTestSupport.h"
#include "platform/http/uVqHTTPRequest_p.h"

using namespace velmore;

namespace {

// Challenge 0123456789abcdef in the short form of old servers: Unicode, no target information, no version.
constexpr const char* kNtlmShortChallenge = "NTLM TlRMTVNTUAACAAAAAAAAADAAAAABAgAAASNFZ4mrze8AAAAAAAAAAAAAAAAwAAAA";

std::string LittleEndian(std::uint32_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text += static_cast<char>(value >> 8 * i & 0xFF);
  return text;
}

std::string Utf16(const std::string& ascii) {
  std::string text;
  for (const char c : ascii) text.append({c, '\0'});
  return text;
}

// The same challenge as servers of today write it: with the names of domain and server, and a version.
std::string NtlmChallenge() {
  const auto field = [](std::size_t length, std::size_t offset) {
    const auto size = static_cast<std::uint32_t>(length);
    return LittleEndian(size, 2) + LittleEndian(size, 2) + LittleEndian(static_cast<std::uint32_t>(offset), 4);
  };
  const auto pair = [](std::uint32_t kind, const std::string& value) {
    return LittleEndian(kind, 2) + LittleEndian(static_cast<std::uint32_t>(value.size()), 2) + value;
  };
  const std::string target = Utf16("VELMORE");
  const std::string information = pair(2, target) + pair(1, Utf16("MAIL")) + pair(0, "");
  constexpr std::uint32_t flags = 0xA2898205;  // as a server of a domain sets them, without signing of messages
  const std::string message = std::string("NTLMSSP\0", 8) + LittleEndian(2, 4) + field(target.size(), 56) +
                              LittleEndian(flags, 4) + "\x01\x23\x45\x67\x89\xAB\xCD\xEF" + std::string(8, '\0') +
                              field(information.size(), 56 + target.size()) +
                              std::string("\x0A\0\x39\x38\0\0\0\x0F", 8) + target + information;
  return "NTLM " + EncodeBase64(message);
}

// "anna:geheim"
constexpr const char* kBasicHeader = "Basic YW5uYTpnZWhlaW0=";

// What the third message of an NTLM handshake says: "DOMAIN" and "user".
std::string NtlmField(const std::string& message, std::size_t at) {
  const auto word = [&](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(message[i]) | static_cast<unsigned char>(message[i + 1])
                                                                                 << 8);
  };
  std::string text;
  for (std::size_t i = 0; i < word(at); i += 2) text += message[word(at + 4) + i];  // ASCII in UTF-16
  return text;
}

// Plays the server's part of NTLM, which authenticates the connection and not the request.
class NtlmServer {
 public:
  explicit NtlmServer(ScriptedServer& server, std::string otherOffers = "") : FOffers(std::move(otherOffers)) {
    server.Always([this](const ScriptedServer::Request& request) { return Plain(Reply(request)); });
  }
  std::string Names;  // of the last third message
  int Handshakes = 0;
  bool Refuse = false;
  std::string Challenge = NtlmChallenge();
  bool ForgetOnce = false;  // the next request on an authenticated connection is challenged anew

 private:
  std::string Reply(const ScriptedServer::Request& request) {
    bool& known = FKnown[request.Connection];
    if (std::exchange(ForgetOnce, false)) known = false;
    const std::string sent = request.Header("Authorization");
    if (!sent.starts_with("NTLM "))
      return known ? ScriptedServer::Ok(request.Body) : Refusal("WWW-Authenticate: NTLM\r\n" + FOffers);
    const std::string message = DecodeBase64(std::string_view(sent).substr(5));
    if (message.size() > 8 && message[8] == 1) {
      return Refusal("WWW-Authenticate: " + Challenge + "\r\n");
    }
    Names = NtlmField(message, 28) + "\\" + NtlmField(message, 36);
    ++Handshakes;
    if (Refuse) return Refusal("WWW-Authenticate: NTLM\r\n" + FOffers);
    known = true;
    return ScriptedServer::Ok(request.Body);
  }

  std::string FOffers;
  std::map<int, bool> FKnown;
};

TVqRef<IVqHTTPClient> Anna(const char* password = "geheim") {
  return As("anna", password);
}

}  // namespace

TEST(Challenge, SchemesAreReadFromOneLineOrMany) {
  TVqEngineReply reply;
  reply.Status = 401;
  reply.Headers = {{"WWW-Authenticate", "Negotiate"},
                   {"www-authenticate", "NTLM"},
                   {"WWW-Authenticate", "Basic realm=\"a, Digest b\", Digest realm=\"x\", nonce=\"Bearer\", Bearer"},
                   {"WWW-Authenticate", "Negotiate YIIB=="},
                   {"Proxy-Authenticate", "Other"}};
  EXPECT_EQ(VqOfferedSchemes(reply), (std::vector<std::string>{"Negotiate", "NTLM", "Basic", "Digest", "Bearer"}));
  reply.Status = 407;
  EXPECT_EQ(VqOfferedSchemes(reply), std::vector<std::string>{"Other"});
}

TEST(Schemes, EachRowHasANameABitAndASettingOfItsOwn) {
  unsigned sum = schemeNone;
  for (const TVqHTTPSchemeRow& row : kVqHTTPSchemes) {
    EXPECT_STREQ(VqHTTPSchemeName(row.Scheme), row.Name);
    EXPECT_EQ(sum & row.Scheme, 0U) << row.Name;
    sum |= row.Scheme;
    const auto client = NewClient();
    client->SetAuthentication(row.Setting);
    EXPECT_EQ(client->GetAuthentication(), row.Setting);
  }
  EXPECT_STREQ(VqHTTPSchemeName(schemeNone), "");
  EXPECT_STREQ(VqHTTPSchemeName(sum), "");
  EXPECT_EQ(sum, VqHTTPSchemesWith([](const auto&) { return true; }));
}

// Every scheme alone: its setting takes its offer and no other.
TEST(Schemes, ASettingOfOneSchemeTakesThatOfferOnly) {
  for (const TVqHTTPSchemeRow& row : kVqHTTPSchemes) {
    ScriptedServer server;
    std::string others;
    for (const TVqHTTPSchemeRow& other : kVqHTTPSchemes) {
      if (other.Scheme != row.Scheme) others += std::string("WWW-Authenticate: ") + other.Name + "\r\n";
    }
    server.Always([&](const auto&) { return Plain(Refusal(others)); });
    const auto client = As("anna", "geheim");
    client->SetAuthentication(row.Setting);
    EXPECT_EQ(Get(client, server.Url())->GetStatus().Code, 401);
    for (const auto& request : server.Requests()) {
      const std::string sent = request.Header("Authorization");
      EXPECT_TRUE(sent.empty() || sent.starts_with(row.Name)) << sent;
    }
  }
}

TEST(Authentication, BasicAfterTheChallengeAndFromThenOnAtOnce) {
  ScriptedServer server;
  server.Then(Refusal("WWW-Authenticate: Basic realm=\"x\"\r\n"))
      .Then(ScriptedServer::Ok("1"))
      .Then(ScriptedServer::Ok("2"));
  const auto client = Anna();
  EXPECT_EQ(Post(client, server.Url(), "body")->GetText(), "1");
  EXPECT_EQ(Post(client, server.Url(), "body")->GetText(), "2");
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), "");
  EXPECT_EQ(server.Requests()[1].Header("Authorization"), kBasicHeader);
  EXPECT_EQ(server.Requests()[1].Body, "body");
  EXPECT_EQ(server.Requests()[2].Header("Authorization"), kBasicHeader);
  EXPECT_EQ(server.Complaints(), "");
  EXPECT_EQ(server.Connections(), 1);
}

TEST(Authentication, ARefusedPasswordIsTriedOnceAndTheReplySaysWhatWasTried) {
  ScriptedServer server;
  const std::string refusal = Refusal("WWW-Authenticate: NTLM\r\nWWW-Authenticate: Basic realm=\"x\"\r\n");
  server.Then(Refusal("WWW-Authenticate: Basic realm=\"x\"\r\nWWW-Authenticate: Digest nonce=\"1\"\r\n"))
      .Then(Refusal("WWW-Authenticate: Basic realm=\"x\"\r\nWWW-Authenticate: Digest nonce=\"1\"\r\n"));
  const auto response = Get(Anna(), server.Url());
  EXPECT_EQ(response->GetStatus().Code, 401);
  EXPECT_EQ(response->GetOfferedSchemes(), (std::vector<string>{"Basic", "Digest"}));
  EXPECT_EQ(response->GetTriedScheme(), "Basic");
  EXPECT_EQ(response->GetAuthenticationHint(), "");
  EXPECT_EQ(server.Complaints(), "");
}

TEST(Authentication, AKnownSchemeThatIsRefusedIsNotTriedASecondTime) {
  ScriptedServer server;
  const std::string refusal = Refusal("WWW-Authenticate: Basic realm=\"x\"\r\n");
  server.Then(refusal).Then(ScriptedServer::Ok("1")).Then(refusal);
  const auto client = Anna();
  Get(client, server.Url());
  EXPECT_EQ(Get(client, server.Url())->GetTriedScheme(), "Basic");
  EXPECT_EQ(server.Complaints(), "");
}

TEST(Authentication, OtherCredentialsStartWithAChallengeAgain) {
  ScriptedServer server;
  const std::string refusal = Refusal("WWW-Authenticate: Basic realm=\"x\"\r\n");
  server.Then(refusal).Then(ScriptedServer::Ok("1")).Then(refusal).Then(ScriptedServer::Ok("2"));
  const auto client = Anna();
  Get(client, server.Url());
  client->GetCredentials().SetPassword("other");
  Get(client, server.Url());
  EXPECT_EQ(server.Requests()[2].Header("Authorization"), "");
  EXPECT_NE(server.Requests()[3].Header("Authorization"), kBasicHeader);
  EXPECT_EQ(server.Complaints(), "");
}

TEST(Authentication, NtlmBeforeBasicAndOneHandshakePerConnection) {
  ScriptedServer server;
  NtlmServer ntlm(server, "WWW-Authenticate: Basic realm=\"x\"\r\n");
  const auto client = Anna();
  client->GetCredentials().SetUserName("CONTOSO\\anna");
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(Post(client, server.Url(), "body " + std::to_string(i))->GetStatus().Code, 200);
  EXPECT_EQ(ntlm.Handshakes, 1);
  EXPECT_EQ(ntlm.Names, "CONTOSO\\anna");
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(server.Requests().size(), 102U) << "challenge, first message, then the requests";
  for (const auto& request : server.Requests()) EXPECT_FALSE(request.Header("Authorization").starts_with("Basic"));
}

TEST(Authentication, NtlmTakesTheSeparateDomainAndTheMailForm) {
  for (const bool mail : {false, true}) {
    ScriptedServer server;
    NtlmServer ntlm(server);
    const auto client = Anna();
    if (mail) client->GetCredentials().SetUserName("anna@contoso.example");
    client->GetCredentials().SetDomain("CONTOSO");
    EXPECT_EQ(Get(client, server.Url())->GetStatus().Code, 200);
    EXPECT_EQ(ntlm.Names, mail ? "\\anna@contoso.example" : "CONTOSO\\anna");
  }
}

TEST(Authentication, ARefusedNtlmPasswordIsNotOfferedAgainAsBasic) {
  ScriptedServer server;
  NtlmServer ntlm(server, "WWW-Authenticate: Basic realm=\"x\"\r\n");
  ntlm.Refuse = true;
  const auto response = Get(Anna(), server.Url());
  EXPECT_EQ(response->GetStatus().Code, 401);
  EXPECT_EQ(response->GetTriedScheme(), "NTLM");
  EXPECT_EQ(response->GetOfferedSchemes(), (std::vector<string>{"NTLM", "Basic"}));
  EXPECT_EQ(ntlm.Handshakes, 1);
  for (const auto& request : server.Requests()) EXPECT_FALSE(request.Header("Authorization").starts_with("Basic"));
}

TEST(Authentication, AnOldServersShortChallengeIsAnsweredOverPlainHttp) {
  ScriptedServer server;
  NtlmServer ntlm(server);
  ntlm.Challenge = kNtlmShortChallenge;
  const auto client = As("CONTOSO\\anna", "geheim");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Post(client, server.Url(), "x")->GetStatus().Code, 200);
  EXPECT_EQ(ntlm.Names, "CONTOSO\\anna");
  EXPECT_EQ(ntlm.Handshakes, 1);
  EXPECT_EQ(server.Connections(), 1);
}

TEST(Authentication, AConnectionThatGoesInTheMiddleOfAHandshakeIsReplaced) {
  ScriptedServer server;
  server.Then(Refusal("WWW-Authenticate: NTLM\r\n"))
      .Then({"", 0, {}, {}, true, false, false, false})
      .Then(Refusal("WWW-Authenticate: " + NtlmChallenge() + "\r\n"))
      .Then(ScriptedServer::Ok("done"));
  EXPECT_EQ(Post(Anna(), server.Url(), "body")->GetText(), "done");
  EXPECT_EQ(server.Complaints(), "");
  std::vector<std::string> bodies;
  for (const auto& request : server.Requests()) bodies.push_back(request.Body);
  EXPECT_EQ(bodies, (std::vector<std::string>{"body", "", "", "body"}));
}

TEST(Authentication, AServerThatChallengesForEverIsGivenUp) {
  ScriptedServer server;
  server.Always([](const auto&) { return Plain(Refusal("WWW-Authenticate: " + NtlmChallenge() + "\r\n")); });
  const auto response = Get(Anna(), server.Url());
  EXPECT_EQ(response->GetStatus().Code, 401);
  EXPECT_EQ(response->GetTriedScheme(), "NTLM");
  EXPECT_LE(server.Requests().size(), 7U);
}

TEST(Authentication, AnAuthenticatedConnectionThatIsChallengedAgainIsNotNoticed) {
  ScriptedServer server;
  NtlmServer ntlm(server);
  const auto client = Anna();
  EXPECT_EQ(Post(client, server.Url(), "1")->GetStatus().Code, 200);
  ntlm.ForgetOnce = true;
  EXPECT_EQ(Post(client, server.Url(), "2")->GetText(), "2");
  EXPECT_EQ(ntlm.Handshakes, 2);
}

TEST(Authentication, WithoutATicketNegotiateGivesWayToTheNextOffer) {
  ScriptedServer server;
  NtlmServer ntlm(server, "WWW-Authenticate: Negotiate\r\n");
  setenv("KRB5CCNAME", "FILE:/nowhere/ticket", 1);
  const auto client = Anna();
  EXPECT_EQ(Post(client, server.Url(), "x")->GetStatus().Code, 200);
  EXPECT_EQ(Post(client, server.Url(), "y")->GetStatus().Code, 200);
  EXPECT_EQ(ntlm.Handshakes, 1);
  EXPECT_EQ(server.Connections(), 1);
  unsetenv("KRB5CCNAME");
}

TEST(Authentication, NegotiateAloneWithoutATicketSaysSo) {
  ScriptedServer server;
  server.Always([](const auto&) { return Plain(Refusal("WWW-Authenticate: Negotiate\r\n")); });
  setenv("KRB5CCNAME", "FILE:/nowhere/ticket", 1);
  const auto response = Get(Anna(), server.Url());
  unsetenv("KRB5CCNAME");
  EXPECT_EQ(response->GetStatus().Code, 401);
  EXPECT_EQ(response->GetTriedScheme(), "");
  EXPECT_EQ(response->GetAuthenticationHint(), "There is no Kerberos ticket for this server.");
}

TEST(Authentication, FixedSchemesDoNotWaitForAChallenge) {
  ScriptedServer server;
  server.Then(ScriptedServer::Ok("x"));
  const auto client = Anna();
  client->SetAuthentication(TVqHTTPAuthentication::basic);
  EXPECT_EQ(Get(client, server.Url())->GetText(), "x");
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), kBasicHeader);
  EXPECT_THROW(client->SetAuthentication(static_cast<TVqHTTPAuthentication>(5)), EVqHTTPInvalidArgument);
}

TEST(Authentication, AnonymousSendsNothingWhateverIsAsked) {
  ScriptedServer server;
  server.Then(Refusal("WWW-Authenticate: Basic realm=\"x\"\r\n"));
  const auto client = Anna();
  client->SetAuthentication(TVqHTTPAuthentication::anonymous);
  const auto response = Get(client, server.Url());
  EXPECT_EQ(response->GetStatus().Code, 401);
  EXPECT_EQ(response->GetAuthenticationHint(), "The client is set to send no credentials.");
  EXPECT_EQ(server.Complaints(), "");
}

TEST(Authentication, HintsForWhatCannotBeTried) {
  const auto hint = [](const TVqRef<IVqHTTPClient>& client, const std::string& challenges) {
    ScriptedServer server;
    server.Then(Refusal(challenges));
    return Get(client, server.Url())->GetAuthenticationHint();
  };
  EXPECT_EQ(hint(NewClient(), "WWW-Authenticate: Basic\r\n"), "No user name is set.");
  EXPECT_EQ(hint(Anna(), "WWW-Authenticate: Digest nonce=\"1\"\r\n"), "None of the schemes offered is supported.");
  EXPECT_EQ(hint(Anna(), ""), "The server did not say how to log on.");
}

// The scripted server as a proxy gives every host name to the client without a look-up: so plain HTTP to a machine that
// is not this one can be tried on loopback.
TEST(Authentication, NoPasswordOverPlainHttpToAnotherMachine) {
  for (const bool allowed : {false, true}) {
    ScriptedServer proxy;
    proxy.Then(Refusal("WWW-Authenticate: Basic realm=\"x\"\r\n"));
    if (allowed) proxy.Then(ScriptedServer::Ok("in"));
    const auto client = Anna();
    client->GetSession()->SetAccessType(TVqHTTPAccessType::proxy);
    client->GetSession()->SetProxyServer("127.0.0.1:" + std::to_string(proxy.Port()));
    client->GetComponent()->SetAllowPlainTextPassword(allowed);
    const auto response = Get(client, "http://mail.example.invalid/");
    EXPECT_EQ(response->GetStatus().Code, allowed ? 200 : 401);
    if (!allowed) {
      EXPECT_EQ(response->GetAuthenticationHint(), "A password is not sent over plain HTTP to another machine.");
    }
    EXPECT_EQ(proxy.Complaints(), "");
  }
}

TEST(Authentication, BasicSetByHandIsHeldBackOverPlainHttpToo) {
  ScriptedServer proxy;
  proxy.Then(Refusal("WWW-Authenticate: Basic realm=\"x\"\r\n"));
  const auto client = Anna();
  client->SetAuthentication(TVqHTTPAuthentication::basic);
  client->GetSession()->SetAccessType(TVqHTTPAccessType::proxy);
  client->GetSession()->SetProxyServer("127.0.0.1:" + std::to_string(proxy.Port()));
  EXPECT_EQ(Get(client, "http://mail.example.invalid/")->GetStatus().Code, 401);
  EXPECT_EQ(proxy.Requests()[0].Header("Authorization"), "");
}

TEST(OAuth, TheTokenGoesOutWithEachRequest) {
  ScriptedServer server;
  server.Then(ScriptedServer::Ok("x")).Then(Refusal("WWW-Authenticate: Bearer\r\n"));
  const auto client = Anna();
  client->SetAuthentication(TVqHTTPAuthentication::oAuth);
  client->GetOAuth().SetAccessToken({"t0k3n", "Bearer", "", "", {}});
  EXPECT_EQ(Get(client, server.Url())->GetText(), "x");
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Bearer t0k3n");
  const auto response = Get(client, server.Url());
  EXPECT_EQ(response->GetStatus().Code, 401);
  EXPECT_EQ(response->GetTriedScheme(), "Bearer");
  EXPECT_EQ(server.Complaints(), "");
}

TEST(OAuth, TheTokenIsHeldBackOverPlainHttpToAnotherMachine) {
  ScriptedServer proxy;
  proxy.Then(Refusal(""));
  const auto client = NewClient();
  client->SetAuthentication(TVqHTTPAuthentication::oAuth);
  client->GetOAuth().SetAccessToken({"t0k3n", "Bearer", "", "", {}});
  client->GetSession()->SetAccessType(TVqHTTPAccessType::proxy);
  client->GetSession()->SetProxyServer("127.0.0.1:" + std::to_string(proxy.Port()));
  EXPECT_EQ(Get(client, "http://mail.example.invalid/")->GetAuthenticationHint(),
            "An access token is not sent over plain HTTP to another machine.");
  EXPECT_EQ(proxy.Requests()[0].Header("Authorization"), "");
}

TEST(OAuth, WithoutATokenTheTextSaysWhatIsMissing) {
  const auto client = NewClient();
  client->SetAuthentication(TVqHTTPAuthentication::oAuth);
  const auto text = [&] {
    try {
      Get(client, "http://127.0.0.1:1/");
    } catch (const EVqOAuthException& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_EQ(text(), "OAuth is in use, but there is no access token and no grant to get one.");
  client->GetOAuth().SetAccessToken({"t0k3n", "", "", "", 25569.0});
  EXPECT_EQ(text(), "The OAuth access token has expired and there is no grant to get another.");
  client->GetOAuth().SetAccessToken({"t0k\r\n3n", "", "", "", {}});
  EXPECT_THROW(Get(client, "http://127.0.0.1:1/"), EVqHTTPInvalidArgument);
}

TEST(WinINetDialog, AsksAgainWithWhatThePersonTyped) {
  ScriptedServer server;
  server.Always([](const ScriptedServer::Request& request) {
    return Plain(request.Header("Authorization") == kBasicHeader ? ScriptedServer::Ok("in")
                                                                 : Refusal("WWW-Authenticate: Basic realm=\"x\"\r\n"));
  });
  TVqWinINetClient client;
  client.SetParentWnd(77);
  std::uint32_t seen = 0;
  client.SetOnWinINetError([&](TVqComponent& sender, std::uint32_t error, TVqWindowHandle& window, bool&) {
    EXPECT_EQ(&sender, &client);
    EXPECT_EQ(window, 77U);
    seen = error;
  });
  client.SetOnCredentialsDialog([&](TVqComponent&, TVqWindowHandle window, TVqCredentials& credentials) {
    EXPECT_EQ(window, 77U);
    credentials.SetUserName("anna");
    credentials.SetPassword("geheim");
    return true;
  });
  TVqRef<IVqHTTPResponse> response;
  static_cast<IVqHTTPClient&>(client).Request(response, TVqHTTPVerb::get, server.Url());
  EXPECT_EQ(response->GetText(), "in");
  EXPECT_EQ(seen, 12015U);
}

TEST(WinINetDialog, WhatHandlersRaiseLeavesOpenWhatBecameOfTheRequest) {
  enum class Case { notReached, cut, answered };
  for (const Case now : {Case::notReached, Case::cut, Case::answered}) {
    ScriptedServer server;
    ScriptedServer::Answer answer{now == Case::cut ? "" : ScriptedServer::Ok("x")};
    answer.Close = now == Case::cut;
    server.Then(answer);
    TVqWinINetClient client;
    client.SetOnWinINetError([](TVqComponent&, std::uint32_t, TVqWindowHandle&, bool&) { throw EAbort("Enough."); });
    client.SetOnResponse([](TVqComponent&, const TVqRef<IVqHTTPResponse>&) { throw EAbort("Enough."); });
    const string url = now == Case::notReached ? string("http://127.0.0.1:1/") : string(server.Url());
    try {
      static_cast<IVqHTTPClient&>(client).CreateRequest(TVqHTTPVerb::post, url, "body", "text/plain")->Execute();
      FAIL();
    } catch (const EAbort& raised) {
      EXPECT_EQ(raised.MayHaveHappened(), now != Case::notReached) << static_cast<int>(now);
    }
  }
}

TEST(WinINetDialog, NoWindowOrHandledOrRefusedMeansNoSecondTry) {
  for (int way = 0; way < 3; ++way) {
    ScriptedServer server;
    server.Then(Refusal("WWW-Authenticate: Basic realm=\"x\"\r\n"));
    TVqWinINetClient client;
    client.SetParentWnd(77);
    client.SetOnWinINetError([&](TVqComponent&, std::uint32_t, TVqWindowHandle& window, bool& handled) {
      if (way == 0) window = 0;
      if (way == 1) handled = true;
    });
    int asked = 0;
    client.SetOnCredentialsDialog([&](TVqComponent&, TVqWindowHandle, TVqCredentials&) {
      ++asked;
      return false;
    });
    TVqRef<IVqHTTPResponse> response;
    static_cast<IVqHTTPClient&>(client).Request(response, TVqHTTPVerb::get, server.Url());
    EXPECT_EQ(response->GetStatus().Code, 401);
    EXPECT_EQ(asked, way == 2 ? 1 : 0);
    EXPECT_EQ(server.Complaints(), "");
  }
}

TEST(Secrets, StandInNoExceptionText) {
  std::vector<std::string> texts;
  const auto collect = [&](auto job) {
    try {
      job();
    } catch (const std::exception& error) {
      texts.emplace_back(error.what());
    }
  };
  ScriptedServer server;
  server.Always([](const auto&) {
    return ScriptedServer::Answer{
        "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\ncut", 0, {}, {}, true, false, false, false};
  });
  const auto client = Anna("Pa55w0rd!");
  client->SetAuthentication(TVqHTTPAuthentication::basic);
  client->GetProxyCredentials().SetUserName("proxyuser");
  client->GetProxyCredentials().SetPassword("Pa55w0rd!");
  collect([&] { Get(client, server.Url()); });
  collect([&] { Get(client, "http://127.0.0.1:1/?token=Pa55w0rd!"); });
  collect([&] { Get(client, "http://anna:Pa55w0rd!@127.0.0.1:1/"); });
  collect([&] { Get(client, "http://anna:Pa55w0rd!@"); });
  client->GetOAuth().SetAccessToken({"Pa55w0rd!\n", "", "", "", {}});
  client->SetAuthentication(TVqHTTPAuthentication::oAuth);
  collect([&] { Get(client, server.Url()); });
  client->GetSession()->SetAccessType(TVqHTTPAccessType::proxy);
  client->GetSession()->SetProxyServer("127.0.0.1:1");
  client->GetOAuth().SetAccessToken({"Pa55w0rd!", "", "", "", {}});
  collect([&] { Get(client, server.Url()); });
  collect([&] { client->CreateRequest(TVqHTTPVerb::get, "http://x/")->SetHeader("X-Secret", "Pa55w0rd!\n"); });
  EXPECT_EQ(texts.size(), 7U);
  for (const std::string& text : texts) EXPECT_EQ(text.find("Pa55w0rd"), std::string::npos) << text;
}
