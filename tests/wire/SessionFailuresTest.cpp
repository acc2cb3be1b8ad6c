// Failures of ordinary operations on an open session: each one clear exception, and the session usable behind it.

#include <typeinfo>

#include "SessionTestSupport.h"

namespace velmore::testing {
namespace {

class SessionFailures : public SessionTest {
 protected:
  SessionFailures() {
    Session.SetTimeOuts(TVqHTTPTimeOuts(3000, 3000, 3000));
    LogOn();
  }

  /// Plays `answer`, expects a T, and a session that goes on.
  template <typename T, typename TCheck>
  void Expect(const Answer& answer, TCheck check) {
    Server.Then(answer);
    ExpectRaised<T>([&] { Ask(); }, check);
    EXPECT_TRUE(Session.GetActive());
    EXPECT_EQ(Session.GetServiceUrl(), Server.Url("/EWS/Exchange.asmx")) << "only a failed logon clears it";
    ExpectUsable();
  }
  void Ask() {
    TVqRef<IVqSOAPResponse> response;
    Session.CreateRequest(nullptr, "m:GetItem", "")->Send(response);
  }
};

TEST_F(SessionFailures, RefusedCredentialsNameTheSchemes) {
  TVqCredentials credentials;
  credentials.SetUserName("ann");
  credentials.SetPassword("expired");
  Session.SetCredentials(credentials);
  const Answer refusal = Http(
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NewScheme\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
      "Content-Length: 0\r\n\r\n");
  Server.Then(refusal);
  Expect<EVqHTTPApiException>(refusal, [](const EVqHTTPApiException& failure) {
    EXPECT_EQ(failure.GetNumber(), 12015u);
    EXPECT_STREQ(failure.what(), "The server refused the credentials; it offers NewScheme, Basic, Basic was tried.");
  });
}

TEST_F(SessionFailures, StatusesWithoutAnEnvelope) {
  for (const char* status : {"302 Found", "403 Forbidden", "404 Not Found", "500 Internal Server Error"}) {
    Expect<EVqHTTPException>(Http(std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\n\r\n"),
                             [&](const EVqHTTPException& failure) {
                               EXPECT_EQ(typeid(failure), typeid(EVqHTTPException));
                               EXPECT_EQ(failure.GetNumber(), static_cast<std::uint32_t>(std::atoi(status)));
                               EXPECT_EQ(failure.what(), std::string("The server answered \"") + status +
                                                             "\" with an empty body instead of a SOAP envelope.");
                             });
  }
}

TEST_F(SessionFailures, EmptyReplyAndWebPage) {
  Expect<EVqHTTPException>(Http("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
                           [](const EVqHTTPException& failure) { EXPECT_EQ(failure.GetNumber(), 200u); });
  Expect<EVqHTTPException>(Http("200 OK", "<html><body>Sign in<br></body></html>"),
                           [](const EVqHTTPException& failure) { EXPECT_EQ(failure.GetNumber(), 200u); });
}

TEST_F(SessionFailures, DamagedEnvelope) {
  Expect<EVqXMLError>(
      Http("200 OK", "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>\n<m:R"),
      [](const EVqXMLError& failure) { EXPECT_EQ(failure.GetLine(), 2); });
}

TEST_F(SessionFailures, ReplyCutInTheMiddle) {
  Answer cut = Reply("GetItem", Success("GetItem"));
  cut.Bytes.resize(cut.Bytes.size() - 20);
  cut.Close = true;
  Expect<EVqHTTPApiException>(
      cut, [](const EVqHTTPApiException& failure) { EXPECT_EQ(failure.GetNumber(), 12030u) << failure.what(); });
}

TEST_F(SessionFailures, ServerThatSaysNothing) {
  Session.GetHTTPClient()->GetTimeOuts().SetReceive(200);
  Answer silence;
  silence.Hang = true;
  Expect<EVqHTTPApiException>(silence,
                              [](const EVqHTTPApiException& failure) { EXPECT_EQ(failure.GetNumber(), 12002u); });
}

TEST_F(SessionFailures, FaultPassesUnchanged) {
  Expect<EVqSOAPFault>(SoapFault("ErrorInvalidRequest", "The request is invalid."), [](const EVqSOAPFault& fault) {
    EXPECT_STREQ(fault.what(), "The request is invalid. (ErrorInvalidRequest)");
    EXPECT_EQ(fault.HTTPStatus(), 500);
  });
}

TEST_F(SessionFailures, BusyServerIsOneExceptionWhateverItsForm) {
  const std::string hint =
      "<t:MessageXml xmlns:t=\"urn:t\"><t:Value Name=\"BackOffMilliseconds\">4000</t:Value></t:MessageXml>";
  const Answer forms[] = {
      Http("500 Internal Server Error",
           Envelope("",
                    "<s:Fault><faultcode>a:ErrorServerBusy</faultcode><faultstring>Busy.</faultstring><detail>"
                    "<e:ResponseCode xmlns:e=\"urn:e\">ErrorServerBusy</e:ResponseCode>" +
                        hint + "</detail></s:Fault>")),
      Http("HTTP/1.1 503 Service Unavailable\r\nRetry-After: 4\r\nContent-Length: 0\r\n\r\n"),
      Http("HTTP/1.1 429 Too Many Requests\r\nRetry-After: 4\r\nContent-Length: 0\r\n\r\n"),
  };
  for (const Answer& form : forms) {
    Expect<EVqServerBusy>(form, [](const EVqServerBusy& busy) {
      EXPECT_EQ(busy.GetRetryAfter(), 4000);
      EXPECT_NE(std::string(busy.Failure().what()), "");
    });
  }
}

TEST_F(SessionFailures, RefusalOfTheServerHasNoNumber) {
  Server.Then(Reply("ConvertId", Refusal("ConvertId", "ErrorInvalidIdMalformed", "Id is malformed.")));
  ExpectRaised<EEWSException>([&] { Session.ConvertId({}, ifEwsId); },
                              [](const EEWSException& failure) {
                                EXPECT_EQ(failure.Message(), "ErrorInvalidIdMalformed (Id is malformed.).");
                                EXPECT_EQ(failure.HTTPErrorCode(), 0u);
                              });
  ExpectUsable();
}

TEST_F(SessionFailures, ServerThatWentAwayAndCameBack) {
  Server.CloseConnections();
  Answer closed;
  closed.Close = true;  // takes the request and says nothing
  Expect<EVqHTTPApiException>(closed,
                              [](const EVqHTTPApiException& failure) { EXPECT_GE(failure.GetNumber(), 12000u); });
}

// ---- Secrets

TEST(SessionSecrets, PasswordAndTokenStandInNoText) {
  const std::string password = "Geheim-4711-Wort", token = "eyTOKEN-0815-eyJ";
  const std::string password64 = "R2VoZWltLTQ3MTEtV29ydA";  // as Basic would carry it, from any place in the text
  std::vector<std::string> texts;
  const auto collect = [&](const std::function<void()>& action) {
    try {
      action();
    } catch (const std::exception& failure) {
      const auto nested = NestedMessagesOf([&] { throw; });
      texts.insert(texts.end(), nested.begin(), nested.end());
      if (const auto* fault = dynamic_cast<const EVqSOAPFault*>(&failure)) texts.push_back(fault->Detail().utf8());
      if (const auto* ews = dynamic_cast<const EEWSException*>(&failure)) texts.push_back(ews->EWSErrorCode().utf8());
    }
  };
  ScriptedServer server;
  const std::string answers[] = {
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n",
      "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
      "HTTP/1.1 500 Broken\r\nContent-Length: 3\r\n\r\nxyz",
      "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n<html>",
      "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n<Envelope><a",
      "rubbish\r\n\r\n",
  };
  for (const bool oauth : {false, true}) {
    for (const std::string& answer : answers) {
      ScriptedServer::Answer closing;
      closing.Bytes = answer;
      closing.Close = true;
      server.Always([closing](const ScriptedServer::Request&) { return closing; });
      TTestSession session;
      session.SetServiceUrl(server.Url("/"));
      session.GetCredentials().SetUserName("ann");
      session.GetCredentials().SetPassword(string(password));
      if (oauth) {
        TVqOAuthAccessToken access;
        access.Token = string(token);
        TVqOAuth settings;
        settings.SetClientId("id");
        settings.SetClientSecret(string(password));
        settings.SetAccessToken(access);
        session.SetOAuth(settings);
      }
      collect([&] { session.SetActive(true); });
      for (const char* url :
           {"http://ann:Geheim-4711-Wort@127.0.0.1/", "ftp://x/",
            "http://mail.a-label-of-more-than-sixty-three-characters-is-never-asked-for-on-the-net.example/"}) {
        session.SetServiceUrl(url);
        collect([&] { session.SetActive(true); });
      }
    }
  }
  EXPECT_GE(texts.size(), 40u);
  std::size_t sent = 0;
  for (const auto& request : server.Requests()) {
    sent += request.Head.find(password64.substr(4, 16)) != std::string::npos ||
            request.Head.find(token) != std::string::npos;
    EXPECT_EQ(request.Body.find(password), std::string::npos);
    EXPECT_EQ(request.Body.find(token), std::string::npos);
  }
  EXPECT_GT(sent, 0u) << "they did go over the wire, in the header where they belong";
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    EXPECT_EQ(text.find(token), std::string::npos) << text;
    EXPECT_EQ(text.find(password64.substr(4, 16)), std::string::npos) << text;
    EXPECT_EQ(text.find("4711"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace velmore::testing
