#include <cstdlib>
#include <map>

#include "HTTPTestSupport.h"
#include "platform/http/uVqHTTPEngine_p.h"

using namespace velmore;

namespace {

TVqHTTPRoute RouteOf(const char* server, const char* bypass, const char* host, const char* scheme = "http") {
  TVqHTTPSessionSettings settings;
  settings.AccessType = TVqHTTPAccessType::proxy;
  settings.ProxyServer = server;
  settings.ProxyServerBypass = bypass;
  return VqHTTPRouteFor(settings, scheme, host);
}

bool Bypassed(const char* list, const char* host) {
  return RouteOf("p:1", list, host).Kind == TVqHTTPRouteKind::direct;
}

TVqRef<IVqHTTPClient> Through(const ScriptedServer& proxy) {
  const auto client = NewClient();
  client->GetSession()->SetAccessType(TVqHTTPAccessType::proxy);
  client->GetSession()->SetProxyServer("127.0.0.1:" + std::to_string(proxy.Port()));
  return client;
}

}  // namespace

TEST(ProxyRoute, AccessTypeDecides) {
  TVqHTTPSessionSettings settings;
  settings.ProxyServer = "p:1";
  EXPECT_EQ(VqHTTPRouteFor(settings, "http", "h").Kind, TVqHTTPRouteKind::system);
  settings.AccessType = TVqHTTPAccessType::direct;
  EXPECT_EQ(VqHTTPRouteFor(settings, "http", "h").Kind, TVqHTTPRouteKind::direct);
  settings.AccessType = TVqHTTPAccessType::proxy;
  EXPECT_EQ(VqHTTPRouteFor(settings, "http", "h").Proxy, "p:1");
  settings.ProxyServer = "";
  EXPECT_EQ(VqHTTPRouteFor(settings, "http", "h").Kind, TVqHTTPRouteKind::direct);
}

TEST(ProxyRoute, AListBySchemeAndAnEntryForTheRest) {
  EXPECT_EQ(RouteOf("http=a:1;https=b:2", "", "h").Proxy, "a:1");
  EXPECT_EQ(RouteOf("http=a:1;https=b:2", "", "h", "https").Proxy, "b:2");
  EXPECT_EQ(RouteOf("ftp=a:1", "", "h").Kind, TVqHTTPRouteKind::direct);
  EXPECT_EQ(RouteOf("rest:3 https=b:2", "", "h").Proxy, "rest:3");
  EXPECT_EQ(RouteOf("rest:3 https=b:2", "", "h", "https").Proxy, "b:2");
}

TEST(ProxyRoute, BypassListByNamePatternAndLocal) {
  EXPECT_TRUE(Bypassed("a.example;B.example", "b.EXAMPLE"));
  EXPECT_TRUE(Bypassed("a.example b.example", "a.example"));
  EXPECT_FALSE(Bypassed("a.example", "xa.example"));
  EXPECT_TRUE(Bypassed("*.example", "mail.inner.example"));
  EXPECT_FALSE(Bypassed("*.example", "example"));
  EXPECT_TRUE(Bypassed("10.*", "10.1.2.3"));
  EXPECT_FALSE(Bypassed("10.*", "110.1.2.3"));
  EXPECT_TRUE(Bypassed("a*c*e", "abcde"));
  EXPECT_TRUE(Bypassed("*", "anything"));
  EXPECT_TRUE(Bypassed("<local>", "intranet"));
  EXPECT_FALSE(Bypassed("<local>", "mail.example"));
  EXPECT_FALSE(Bypassed("<local>", "::1"));
  EXPECT_TRUE(Bypassed("[::1]", "::1"));
  EXPECT_TRUE(Bypassed("http://a.example", "a.example"));
  EXPECT_FALSE(Bypassed("https://a.example", "a.example"));
  EXPECT_FALSE(Bypassed("", "a.example"));
}

TEST(Proxy, PlainRequestsGoToItWithTheWholeAddress) {
  ScriptedServer proxy;
  proxy.Then(ScriptedServer::Ok("through"));
  EXPECT_EQ(Get(Through(proxy), "http://mail.example.invalid/path?q")->GetText(), "through");
  EXPECT_EQ(proxy.Requests()[0].Target(), "http://mail.example.invalid/path?q");
}

TEST(Proxy, BypassedHostsAreReachedDirectly) {
  ScriptedServer proxy, server;
  server.Then(ScriptedServer::Ok("direct"));
  const auto client = Through(proxy);
  client->GetSession()->SetProxyServerBypass("<local>;127.0.0.*");
  EXPECT_EQ(Get(client, server.Url())->GetText(), "direct");
  EXPECT_EQ(proxy.Connections(), 0);
}

namespace {

// The machine's configuration, as a test wants it, for as long as it lives.
class Variable {
 public:
  Variable(const char* name, const std::string& value) : FName(name) { setenv(name, value.c_str(), 1); }
  ~Variable() { unsetenv(FName); }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const char* FName;
};

std::string Address(const ScriptedServer& proxy) {
  return "127.0.0.1:" + std::to_string(proxy.Port());
}

}  // namespace

TEST(Proxy, TheMachinesConfigurationIsHeededByPreConfigOnly) {
  ScriptedServer proxy;
  proxy.Then(ScriptedServer::Ok("through"));
  const Variable set("http_proxy", "http://" + Address(proxy));
  const auto client = NewClient();
  EXPECT_EQ(Get(client, "http://mail.example.invalid/")->GetText(), "through");
  client->GetSession()->SetAccessType(TVqHTTPAccessType::direct);
  EXPECT_EQ(NumberOf([&] { Get(client, "http://mail.example.invalid/"); }), 12007U);
  EXPECT_EQ(proxy.Complaints(), "");
}

TEST(Proxy, ThisMachineIsReachedDirectlyWhateverTheEnvironmentSays) {
  ScriptedServer proxy, server;
  server.Always([](const auto&) { return Plain(ScriptedServer::Ok("direct")); });
  const Variable set("http_proxy", Address(proxy));
  const auto client = As("anna", "geheim");
  client->SetAuthentication(TVqHTTPAuthentication::basic);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    EXPECT_EQ(Get(client, server.Url("/", host))->GetText(), "direct");
  }
  EXPECT_EQ(proxy.Connections(), 0);
  EXPECT_NE(server.Requests()[0].Header("Authorization"), "");
}

TEST(Proxy, OfTheEnvironmentMayHoldAPasswordForItself) {
  ScriptedServer proxy;
  proxy.Then(ScriptedServer::Ok("through"));
  const Variable set("http_proxy", "http://anna:ge%2fheim@" + Address(proxy) + "/");
  EXPECT_EQ(Get(NewClient(), "http://mail.example.invalid/")->GetText(), "through");
  EXPECT_EQ(proxy.Requests()[0].Header("Proxy-Authorization"), "Basic " + EncodeBase64("anna:ge/heim"));
  EXPECT_EQ(proxy.Requests()[0].Header("Authorization"), "");
}

TEST(Proxy, VariablesOfTheEnvironmentEachForItsScheme) {
  ScriptedServer proxy;
  proxy.Always([](const auto&) { return Plain(ScriptedServer::Ok("through")); });
  const auto through = [&](const char* name, const char* url, const char* bypass = "") {
    const Variable set(name, Address(proxy));
    const Variable list("no_proxy", bypass);
    const int before = proxy.Connections();
    const auto client = NewClient();
    NumberOf([&] { Get(client, url); });
    return proxy.Connections() > before;
  };
  EXPECT_TRUE(through("http_proxy", "http://a.invalid/"));
  EXPECT_FALSE(through("http_proxy", "https://a.invalid/"));
  EXPECT_FALSE(through("HTTP_PROXY", "http://a.invalid/")) << "a visitor's header, in a web server";
  EXPECT_TRUE(through("https_proxy", "https://a.invalid/"));
  EXPECT_TRUE(through("HTTPS_PROXY", "https://a.invalid/"));
  EXPECT_TRUE(through("all_proxy", "http://a.invalid/"));
  EXPECT_TRUE(through("ALL_PROXY", "https://a.invalid/"));
  EXPECT_FALSE(through("http_proxy", "http://a.invalid/", "a.invalid"));
  EXPECT_FALSE(through("http_proxy", "http://b.a.invalid/", ".a.invalid"));
}

TEST(Proxy, APasswordOfItsAddressStandsInNoText) {
  for (const char* value : {"htp://anna:Pa55w0rd!@h:1", "http://anna:Pa55w0rd!@h:99999",
                            "http://anna:Pa55w0rd!/x#y@h:x", "http://anna:Pa55w0rd!", "anna:Pa55w0rd!@[::1"}) {
    const Variable set("http_proxy", value);
    std::string text;
    EXPECT_EQ(NumberOf([&] { Get(NewClient(), "http://mail.example.invalid/"); }, &text), 12005U) << value;
    EXPECT_EQ(text, "The environment variable \"http_proxy\" holds no address of a proxy.");
  }
  // One that can be taken apart, and is not there.
  for (const char* value : {"http://anna:Pa55w0rd!@127.0.0.1:1", "http://anna:Pa55w0rd!/x#y@nowhere.invalid:1",
                            "socks5://anna:Pa55w0rd!@127.0.0.1:1"}) {
    const Variable set("all_proxy", value);
    std::string text;
    EXPECT_NE(NumberOf([&] { Get(NewClient(), "http://mail.example.invalid/"); }, &text), 0U) << value;
    EXPECT_EQ(text.find("Pa55w0rd"), std::string::npos) << text;
    EXPECT_EQ(text.find("anna"), std::string::npos) << text;
  }
}

TEST(ProxyServer, IsAnAddressOrAListByScheme) {
  const auto client = NewClient();
  const auto session = client->GetSession();
  for (const char* good : {"", "proxy:8080", "proxy", "http://proxy:8080", "http://proxy:8080/", "10.0.0.1:1",
                           "[::1]:8080", "a-b_c.example:65535", "http=a:1;https=b:2",
                           "http=a:1 https=http://b:2;rest:3", "ftp=a:1", "socks=a:1", "socks5h://a:1"}) {
    EXPECT_NO_THROW(session->SetProxyServer(good)) << good;
    EXPECT_EQ(session->GetProxyServer(), good);
  }
  const std::string before = session->GetProxyServer().utf8();
  for (const char* bad : {"htp://proxy:1", "proxy:65536", "proxy:0", "proxy:", "proxy:x", "pro#xy:1", "proxy:1/path",
                          "=", "http=", "smtp=a:1", "http://proxy:8080/?a=b", "[::1", "[zz]:1", "a:1;b=c", "pro\"xy"}) {
    std::string text;
    EXPECT_EQ(NumberOf([&] { session->SetProxyServer(bad); }, &text), 87U) << bad;
    EXPECT_EQ(text, "An entry of the list of proxies is neither \"host:port\" nor \"scheme=host:port\".") << bad;
  }
  for (const char* secret : {"http://anna:Pa55w0rd!@h:1", "htp://anna:Pa55w0rd!@h:1", "anna:Pa55w0rd!/#@h:99999",
                             "http=anna:Pa55w0rd!@h:1"}) {
    std::string text;
    EXPECT_EQ(NumberOf([&] { session->SetProxyServer(secret); }, &text), 87U) << secret;
    EXPECT_EQ(text, "The address of a proxy holds a user name; credentials are set apart.");
  }
  EXPECT_EQ(session->GetProxyServer(), before) << "what is refused changes nothing";
}

TEST(ProxyRoute, WhatStaysOnThisMachine) {
  const auto stays = [](TVqHTTPRoute route, const char* host, std::uint16_t port = 80,
                        std::vector<std::pair<std::string, std::string>> map = {}) {
    TVqHTTPSessionSettings settings;
    settings.ConnectTo = std::move(map);
    TVqHTTPTarget target;
    target.Host = host;
    target.Port = port;
    return VqStaysHere(settings, route, target);
  };
  using Kind = TVqHTTPRouteKind;
  EXPECT_TRUE(stays({Kind::direct, ""}, "127.0.0.1"));
  EXPECT_TRUE(stays({Kind::direct, ""}, "::1"));
  EXPECT_FALSE(stays({Kind::direct, ""}, "mail.example"));
  EXPECT_FALSE(stays({Kind::system, ""}, "localhost"));
  EXPECT_FALSE(stays({Kind::proxy, "proxy:1"}, "localhost")) << "that proxy's own machine, on the way there";
  EXPECT_TRUE(stays({Kind::proxy, "http://127.0.0.1:1"}, "localhost"));
  EXPECT_FALSE(stays({Kind::proxy, "127.0.0.1:1"}, "mail.example"));
  EXPECT_TRUE(stays({Kind::direct, ""}, "mail.example", 80, {{"mail.example:80", "127.0.0.1:8080"}}));
  EXPECT_FALSE(stays({Kind::direct, ""}, "mail.example", 81, {{"mail.example:80", "127.0.0.1:8080"}}));
  EXPECT_FALSE(stays({Kind::direct, ""}, "localhost", 80, {{"localhost:80", "10.0.0.1:80"}}));
}

TEST(ConnectTo, LeadsAHostElsewhereAndKeepsItsName) {
  ScriptedServer server;
  server.Always([](const auto&) { return Plain(ScriptedServer::Ok("here")); });
  const auto client = NewClient();
  const std::map<string, string> map = {{"Mail.Example.invalid:80", "127.0.0.1:" + std::to_string(server.Port())}};
  client->GetSession()->SetConnectTo(map);
  EXPECT_EQ(Get(client, "http://mail.example.invalid/x")->GetText(), "here");
  EXPECT_EQ(server.Requests()[0].Header("Host"), "mail.example.invalid");
  EXPECT_EQ(NumberOf([&] { Get(client, "http://mail.example.invalid:81/"); }), 12007U) << "another port";
  EXPECT_EQ(client->GetSession()->GetConnectTo().begin()->first, "mail.example.invalid:80");
  client->GetSession()->SetConnectTo({});
  EXPECT_EQ(NumberOf([&] { Get(client, "http://mail.example.invalid/x"); }), 12007U);
}

TEST(ConnectTo, TakesHostsWithPortsOnly) {
  const auto client = NewClient();
  const auto session = client->GetSession();
  for (const char* good : {"h:1", "[::1]:443", "10.0.0.1:65535"})
    EXPECT_NO_THROW(session->SetConnectTo({{"h:443", good}, {good, "h:1"}}));
  for (const char* bad : {"", "h", "h:", "h:0", "h:99999", "http://h:1", "a@h:1", "h:1:2", "h:1\r\nx:2", "*:1"}) {
    EXPECT_EQ(NumberOf([&] { session->SetConnectTo({{"h:443", bad}}); }), 87U) << bad;
    EXPECT_EQ(NumberOf([&] { session->SetConnectTo({{bad, "h:443"}}); }), 87U) << bad;
  }
}

TEST(Proxy, CredentialsAfterItsChallengeAndNeverToTheServer) {
  ScriptedServer proxy;
  proxy.Then("HTTP/1.1 407 Proxy\r\nProxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 0\r\n\r\n")
      .Then(ScriptedServer::Ok("through"));
  const auto client = Through(proxy);
  client->GetProxyCredentials().SetUserName("anna");
  client->GetProxyCredentials().SetPassword("geheim");
  EXPECT_EQ(Get(client, "http://mail.example.invalid/")->GetText(), "through");
  EXPECT_EQ(proxy.Requests()[0].Header("Proxy-Authorization"), "");
  EXPECT_EQ(proxy.Requests()[1].Header("Proxy-Authorization"), "Basic YW5uYTpnZWhlaW0=");
  EXPECT_EQ(proxy.Requests()[1].Header("Authorization"), "");
  EXPECT_EQ(proxy.Complaints(), "");
}

TEST(Proxy, CredentialsThatItTookGoAtOnceTheNextTime) {
  const auto challenge = [](const char* scheme) {
    return std::string("HTTP/1.1 407 Proxy\r\nProxy-Authenticate: ") + scheme + "\r\nContent-Length: 0\r\n\r\n";
  };
  const std::string basic = "Basic YW5uYTpnZWhlaW0=";
  ScriptedServer proxy;
  proxy.Then(challenge("Basic realm=\"p\"")).Then(ScriptedServer::Ok("1"));
  const auto client = Through(proxy);
  client->GetProxyCredentials().SetUserName("anna");
  client->GetProxyCredentials().SetPassword("geheim");
  const auto sent = [&] {
    std::vector<std::string> tokens;
    for (const auto& request : proxy.Requests()) tokens.push_back(request.Header("Proxy-Authorization"));
    return tokens;
  };
  const auto get = [&] { return Get(client, "http://mail.example.invalid/")->GetText(); };
  EXPECT_EQ(get(), "1");
  proxy.Then(ScriptedServer::Ok("2")).Then(ScriptedServer::Ok("3"));
  EXPECT_EQ(get(), "2");
  EXPECT_EQ(get(), "3");
  std::vector<std::string> expected = {"", basic, basic, basic};
  EXPECT_EQ(sent(), expected);
  // A proxy that does not take them any more is asked anew what it wants.
  proxy.Then(challenge("Basic realm=\"q\"")).Then(challenge("Basic realm=\"q\"")).Then(ScriptedServer::Ok("4"));
  EXPECT_EQ(get(), "4");
  for (const std::string& token : {basic, std::string(), basic}) expected.push_back(token);
  EXPECT_EQ(sent(), expected);
  // Others are for the proxy to ask for.
  client->GetProxyCredentials().SetPassword("anders");
  proxy.Then(challenge("Basic realm=\"p\"")).Then(ScriptedServer::Ok("5"));
  EXPECT_EQ(get(), "5");
  for (const char* token : {"", "Basic YW5uYTphbmRlcnM="}) expected.emplace_back(token);
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(proxy.Complaints(), "");
}

TEST(Proxy, ItsRefusalIsGivenBack) {
  for (const bool tunnel : {false, true}) {
    ScriptedServer proxy;
    proxy.Always([](const auto&) {
      return ScriptedServer::Answer{
          "HTTP/1.1 407 Proxy\r\nProxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 0\r\n\r\n",
          0,
          {},
          {},
          false,
          false,
          false,
          false};
    });
    const auto client = Through(proxy);
    const char* const url = tunnel ? "https://mail.example.invalid/" : "http://mail.example.invalid/";
    const auto anonymous = Get(client, url);
    EXPECT_EQ(anonymous->GetStatus().Code, 407);
    EXPECT_EQ(anonymous->GetOfferedSchemes(), std::vector<string>{"Basic"});
    EXPECT_EQ(anonymous->GetTriedScheme(), "");
    EXPECT_EQ(anonymous->GetAuthenticationHint(), "No user name is set for the proxy.");
    client->GetProxyCredentials().SetUserName("anna");
    client->GetProxyCredentials().SetPassword("geheim");
    const auto refused = Get(client, url);
    EXPECT_EQ(refused->GetStatus().Code, 407);
    EXPECT_EQ(refused->GetTriedScheme(), "Basic");
    EXPECT_EQ(proxy.Requests()[0].Method(), tunnel ? "CONNECT" : "GET");
  }
}

TEST(Proxy, WithoutATicketItsNextOfferIsTaken) {
  ScriptedServer proxy;
  proxy.Always([](const ScriptedServer::Request& request) {
    const bool in = request.Header("Proxy-Authorization") == "Basic YW5uYTpnZWhlaW0=";
    return ScriptedServer::Answer{in ? ScriptedServer::Ok("through")
                                     : "HTTP/1.1 407 Proxy\r\nProxy-Authenticate: Negotiate\r\n"
                                       "Proxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 0\r\n\r\n",
                                  0,
                                  {},
                                  {},
                                  false,
                                  false,
                                  false,
                                  false};
  });
  setenv("KRB5CCNAME", "FILE:/nowhere/ticket", 1);
  const auto client = Through(proxy);
  client->GetProxyCredentials().SetUserName("anna");
  client->GetProxyCredentials().SetPassword("geheim");
  EXPECT_EQ(Get(client, "http://mail.example.invalid/")->GetText(), "through");
  unsetenv("KRB5CCNAME");
}

TEST(Proxy, ATunnelThatItRefusesIsNoConnection) {
  ScriptedServer proxy;
  proxy.Then("HTTP/1.1 403 No\r\nContent-Length: 0\r\n\r\n");
  std::string text;
  EXPECT_EQ(NumberOf([&] { Get(Through(proxy), "https://mail.example.invalid/"); }, &text), 12029U);
  EXPECT_EQ(text, "The proxy refused the connection to \"mail.example.invalid\" with status 403.");
}

TEST(Proxy, NobodyListeningAndUnknownName) {
  const auto client = NewClient();
  client->GetSession()->SetAccessType(TVqHTTPAccessType::proxy);
  client->GetSession()->SetProxyServer("127.0.0.1:1");
  EXPECT_EQ(NumberOf([&] { Get(client, "http://mail.example.invalid/"); }), 12029U);
  client->GetSession()->SetProxyServer(
      "a-label-of-more-than-sixty-three-characters-is-never-asked-for-on-the-net.example:8080");
  EXPECT_EQ(NumberOf([&] { Get(client, "http://mail.example.invalid/"); }), 12007U);
}
