// What comes back instead of an answer: each failure as one exception that says what happened, and the client usable
// behind it.

#include "SOAPTestSupport.h"
#include "platform/soap/uVqSOAPFailures_p.h"

namespace velmore::testing {
namespace {

/// One answer of the server, the failure it makes, and a proper exchange behind it.
class SOAPFailures : public SOAPTest {
 protected:
  template <typename T, typename TCheck>
  void Expect(ScriptedServer::Answer answer, TCheck check) {
    Server.Then(std::move(answer)).Then(Reply("200 OK", Envelope("<m:GetItemResponse/>")));
    ExpectFailure<T>([&] { Ask(); }, check);
    EXPECT_EQ(Ask()->GetResponse().GetLocalName(), "GetItemResponse") << "the client is usable behind the failure";
    EXPECT_EQ(Server.Complaints(), "");
  }
  template <typename T, typename TCheck>
  void Expect(const std::string& bytes, TCheck check) {
    ScriptedServer::Answer answer;
    answer.Bytes = bytes;
    Expect<T>(std::move(answer), check);
  }

  /// Raised by exactly EVqHTTPException, not by a class below it.
  void ExpectStatus(const std::string& bytes, std::uint32_t status, const std::string& text) {
    Expect<EVqHTTPException>(bytes, [&](const EVqHTTPException& failure) {
      EXPECT_EQ(failure.GetNumber(), status);
      EXPECT_EQ(failure.what(), text);
      EXPECT_FALSE(dynamic_cast<const EVqHTTPClientApiException*>(&failure));
      EXPECT_FALSE(dynamic_cast<const EVqServerBusy*>(&failure));
    });
  }
};

std::string Fault(const std::string& code, const std::string& text, const std::string& detail = {}) {
  return Reply("500 Internal Server Error", Envelope("<s:Fault><faultcode xmlns:a=\"" + std::string(kTypes) + "\">" +
                                                     code + "</faultcode><faultstring xml:lang=\"en-US\">" + text +
                                                     "</faultstring>" + detail + "</s:Fault>"));
}

std::string Detail(const std::string& code, const std::string& rest = {}) {
  return "<detail><e:ResponseCode xmlns:e=\"" + std::string(kErrors) + "\">" + code + "</e:ResponseCode>" + rest +
         "</detail>";
}

std::string BackOff(const std::string& milliseconds) {
  return "<t:MessageXml xmlns:t=\"" + std::string(kTypes) + "\"><t:Value Name=\"BackOffMilliseconds\">" + milliseconds +
         "</t:Value></t:MessageXml>";
}

// ---- Statuses

TEST_F(SOAPFailures, EmptyBody) {
  ExpectStatus("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200,
               "The server answered \"200 OK\" with an empty body instead of a SOAP envelope.");
}

TEST_F(SOAPFailures, BodyOfBlanksIsEmptyToo) {
  ExpectStatus("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n \r\n\t", 200,
               "The server answered \"200 OK\" with an empty body instead of a SOAP envelope.");
}

TEST_F(SOAPFailures, WebPageInsteadOfXML) {
  const std::string page = "<!DOCTYPE html><html><body>Sign in to your envelope<br></body></html>";
  ExpectStatus("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                   std::to_string(page.size()) + "\r\n\r\n" + page,
               200, "The server answered \"200 OK\" with text/html; charset=utf-8 instead of a SOAP envelope.");
}

TEST_F(SOAPFailures, OtherXMLInsteadOfAnEnvelope) {
  ExpectStatus(Reply("200 OK", "<?xml version=\"1.0\"?><!-- Envelope --><feed/>"), 200,
               "The server answered \"200 OK\" with text/xml instead of a SOAP envelope.");
}

TEST_F(SOAPFailures, StatusesWithoutAnEnvelope) {
  ExpectStatus("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", 403,
               "The server answered \"403 Forbidden\" with an empty body instead of a SOAP envelope.");
  ExpectStatus("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", 404,
               "The server answered \"404 Not Found\" with something else instead of a SOAP envelope.");
  ExpectStatus("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", 500,
               "The server answered \"500 Internal Server Error\" with an empty body instead of a SOAP envelope.");
}

TEST_F(SOAPFailures, RedirectIsNotFollowedButTold) {
  ExpectStatus(
      "HTTP/1.1 302 Found\r\nLocation: https://login.example.com/owa?token=secret\r\nContent-Length: 0\r\n\r\n", 302,
      "The server answered \"302 Found\" with an empty body instead of a SOAP envelope. It points to "
      "\"https://login.example.com/owa\".");
}

TEST_F(SOAPFailures, EnvelopeWithARefusingStatusAndNoFault) {
  ExpectStatus(Reply("404 Not Found", Envelope("<m:GetItemResponse/>")), 404,
               "The server answered \"404 Not Found\" with text/xml instead of a SOAP envelope.");
}

// ---- The answer to something else

TEST_F(SOAPFailures, AnswerToAnotherOperationIsNotRead) {
  Expect<EVqSOAPUnexpectedReply>(Reply("200 OK", Envelope("<m:FindItemResponse><m:Secret/></m:FindItemResponse>")),
                                 [](const EVqSOAPUnexpectedReply& failure) {
                                   EXPECT_STREQ(failure.what(),
                                                "The server answered \"GetItem\" with \"FindItemResponse\" instead of "
                                                "\"GetItemResponse\". Nothing was read from it.");
                                   EXPECT_EQ(failure.Expected(), "GetItemResponse");
                                   EXPECT_EQ(failure.Found(), "FindItemResponse");
                                 });
}

TEST_F(SOAPFailures, EmptyBodyOfAnEnvelopeIsNoAnswer) {
  Expect<EVqSOAPUnexpectedReply>(Reply("200 OK", Envelope("")), [](const EVqSOAPUnexpectedReply& failure) {
    EXPECT_STREQ(failure.what(), "The server answered \"GetItem\" with an empty body instead of \"GetItemResponse\".");
    EXPECT_EQ(failure.Found(), "");
  });
}

TEST_F(SOAPFailures, ALongNameOfAnAnswerIsCutInTheText) {
  Expect<EVqSOAPUnexpectedReply>(Reply("200 OK", Envelope("<m:" + std::string(1000, 'x') + "/>")),
                                 [](const EVqSOAPUnexpectedReply& failure) {
                                   EXPECT_EQ(failure.Found(), std::string(100, 'x') + "...");
                                   EXPECT_LT(failure.Message().size(), 300u);
                                 });
}

TEST_F(SOAPFailures, ConnectionOfAnAnswerThatDoesNotFitIsNotUsedAgain) {
  for (const std::string& bytes :
       {Reply("200 OK", Envelope("<m:FindItemResponse/>")), Reply("200 OK", "<html/>"), Reply("200 OK", ""),
        Reply("200 OK", "<s:Envelope"), Reply("200 OK", Envelope("<s:Fault/>"))}) {
    const int before = Server.Connections();
    Server.Then(bytes).Then(Reply("200 OK", Envelope("<m:GetItemResponse/>")));
    EXPECT_ANY_THROW(Ask()) << bytes;
    Ask();
    Server.Then(Reply("200 OK", Envelope("<m:GetItemResponse/>")));
    Ask();
    EXPECT_LE(Server.Connections(), before + 2) << bytes << ": one for the failure, one behind it";
    EXPECT_EQ(Server.Requests().back().Connection, Server.Connections());
    EXPECT_NE(Server.Requests()[Server.Requests().size() - 3].Connection, Server.Connections()) << bytes;
  }
}

TEST_F(SOAPFailures, AnswersAreHeldAgainstTheirOperations) {
  struct Case {
    const char* Method;
    const char* Name;
    const char* Answer;
    bool Fits;
  };
  constexpr Case cases[] = {
      {"m:GetItem", "", "m:GetItemResponse", true},
      {"m:GetItem", "", "m:GetItem", false},
      {"m:GetItem", "", "m:GetItems", false},
      {"m:GetItem", "", "m:UpdateItemResponse", false},
      {"m:GetUserAvailabilityRequest", "", "m:GetUserAvailabilityResponse", true},
      {"m:GetUserAvailabilityRequest", "", "m:GetUserAvailabilityRequestResponse", false},
      {"m:GetPersona", "", "m:GetPersonaResponseMessage", true},
      {"m:GetItem", "m:GetItemResponse", "m:GetItemResponse", true},
      {"m:GetItem", "m:Other", "m:Other", true},
      {"m:GetItem", "m:Other", "m:GetItemResponse", false},
      {"GetItem", "Other", "m:Other", true},
  };
  for (const Case& one : cases) {
    const auto response = MakeRef<TVqSOAPResponse>(
        Envelope("<" + std::string(one.Answer) + " xmlns:m=\"" + kMessages + "\"/>"), one.Name);
    const std::string method = std::string(one.Method).substr(std::string(one.Method).find(':') + 1);
    if (one.Fits) {
      EXPECT_NO_THROW(VqCheckResponse(*response, method, one.Name)) << one.Method << " " << one.Answer;
    } else {
      EXPECT_THROW(VqCheckResponse(*response, method, one.Name), EVqSOAPUnexpectedReply)
          << one.Method << " " << one.Answer;
    }
  }
}

TEST_F(SOAPFailures, ARequestMayAcceptAnyAnswerButAFault) {
  const auto request = SOAP.CreateRequest("m:GetItem", "");
  request->AcceptAnyResponse();
  TVqRef<IVqSOAPResponse> response;
  for (const char* body : {"<m:Anything/>", "", "<m:GetItemResponse/>"}) {
    Server.Then(Reply("200 OK", Envelope(body)));
    EXPECT_NO_THROW(request->Send(response)) << body;
  }
  Server.Then(Reply("200 OK", Envelope("<s:Fault/>")));
  EXPECT_THROW(request->Send(response), EVqSOAPFault);
}

TEST_F(SOAPFailures, ALaterRequestIsHeldAgainstWhatItWasFilledWith) {
  Server.Then(Reply("200 OK", Envelope("<m:CreateItemResponse/>")));
  const auto request = SOAP.CreateRequest("m:GetItem", "");
  request->LoadEnvelope(*SOAP.CreateRequest("m:CreateItem", ""));
  TVqRef<IVqSOAPResponse> response;
  EXPECT_NO_THROW(request->Send(response));
}

// ---- Credentials

TEST_F(SOAPFailures, RefusedCredentialsNameOfferedAndTriedSchemes) {
  HTTP->GetCredentials().SetUserName("ann");
  HTTP->GetCredentials().SetPassword("wrong-password");
  const std::string refusal =
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"x\"\r\n"
      "WWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n";
  Server.Then(refusal);
  Expect<EVqHTTPApiException>(refusal, [](const EVqHTTPApiException& failure) {
    EXPECT_EQ(failure.GetNumber(), 12015u);
    EXPECT_EQ(failure.GetApiName(), "HttpSendRequest");
    EXPECT_STREQ(failure.what(), "The server refused the credentials; it offers Digest, Basic, Basic was tried.");
  });
}

TEST_F(SOAPFailures, RefusalWithoutCredentialsSaysSo) {
  Expect<EVqHTTPApiException>(
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n",
      [](const EVqHTTPApiException& failure) {
        EXPECT_EQ(failure.GetNumber(), 12015u);
        EXPECT_STREQ(failure.what(),
                     "The server refused the credentials; it offers Basic, none was tried. No "
                     "user name is set.");
      });
}

TEST_F(SOAPFailures, RefusalThatOffersNothing) {
  Expect<EVqHTTPApiException>(
      "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", [](const EVqHTTPApiException& failure) {
        EXPECT_EQ(failure.GetNumber(), 12015u);
        EXPECT_TRUE(failure.Message().StartsWith(
            u"The server refused the credentials and offered no authentication scheme, none was "
            u"tried."))
            << failure.what();
      });
}

TEST_F(SOAPFailures, ProxyThatRefuses) {
  Expect<EVqHTTPApiException>(
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: "
      "0\r\n\r\n",
      [](const EVqHTTPApiException& failure) {
        EXPECT_EQ(failure.GetNumber(), 12015u);
        EXPECT_TRUE(failure.Message().StartsWith(u"The proxy refused the credentials; it offers Basic"))
            << failure.what();
      });
}

// ---- Damage

TEST_F(SOAPFailures, EnvelopeThatIsNotWellFormedIsToldWithItsPlace) {
  Expect<EVqXMLError>(
      Reply("200 OK", "<s:Envelope xmlns:s=\"" + std::string(kSoap11) + "\">\n<s:Body><m:R></s:Body></s:Envelope>"),
      [](const EVqXMLError& failure) {
        EXPECT_EQ(failure.GetLine(), 2);
        EXPECT_GT(failure.GetColumn(), 1);
      });
}

TEST_F(SOAPFailures, EnvelopeThatEndsWithItsConnectionIsCutShort) {
  ScriptedServer::Answer answer;
  answer.Bytes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + Envelope("<m:GetItemResponse/>").substr(0, 120);
  answer.Close = true;
  Expect<EVqXMLError>(std::move(answer), [](const EVqXMLError& failure) { EXPECT_EQ(failure.GetLine(), 1); });
}

TEST_F(SOAPFailures, ReplyShorterThanItSaidIsAFailureOfTheTransport) {
  ScriptedServer::Answer answer;
  answer.Bytes = Reply("200 OK", Envelope("<m:GetItemResponse/>"));
  answer.Bytes.resize(answer.Bytes.size() - 10);
  answer.Close = true;
  Expect<EVqHTTPApiException>(std::move(answer), [](const EVqHTTPApiException& failure) {
    EXPECT_GE(failure.GetNumber(), 12000u) << failure.what();
    EXPECT_NE(failure.GetNumber(), 12015u);
  });
}

TEST_F(SOAPFailures, ForbiddenCharactersDoNotLoseAReply) {
  Server.Then(Reply("200 OK", Envelope("<m:GetItemResponse>a&#x1F;b\x0B"
                                       "c</m:GetItemResponse>")));
  EXPECT_EQ(Ask()->GetResponse().GetText(), u"a\uFFFDb\uFFFDc");
}

TEST_F(SOAPFailures, ReplyOfMoreNodesOrBytesThanItMayHave) {
  std::string nodes;
  for (int i = 0; i < 1000; ++i) nodes += "<a/>";
  const std::string reply = Envelope("<m:GetItemResponse>" + nodes + "</m:GetItemResponse>");
  TVqXMLLimits limits = VqSOAPReplyLimits();
  limits.MaxNodes = 500;
  SOAP.SetReplyLimits(limits);
  Expect<EVqXMLError>(Reply("200 OK", reply), [](const EVqXMLError& failure) {
    EXPECT_TRUE(failure.Message().StartsWith(u"The document has more than 500 nodes.")) << failure.what();
  });
  limits = VqSOAPReplyLimits();
  limits.MaxBytes = 1000;
  SOAP.SetReplyLimits(limits);
  Expect<EVqXMLError>(Reply("200 OK", reply), [](const EVqXMLError& failure) {
    EXPECT_TRUE(failure.Message().StartsWith(u"The document has more than 1000 bytes.")) << failure.what();
  });
}

TEST_F(SOAPFailures, FourMillionNodesAreTheBoundAtFirst) {
  EXPECT_EQ(SOAP.GetReplyLimits().MaxNodes, 4'000'000u);
  const auto response = MakeRef<TVqSOAPResponse>(Envelope("<m:R/>"), string());
  EXPECT_EQ(response->GetDocument().GetLimits().MaxNodes, 4'000'000u);
}

// ---- Faults

TEST_F(SOAPFailures, FaultTellsEverythingThatTheServerSaid) {
  Expect<EVqSOAPFault>(
      Fault("a:ErrorSchemaValidation", "The request failed schema validation.",
            Detail("ErrorSchemaValidation", "<e:Message xmlns:e=\"" + std::string(kErrors) + "\">m</e:Message>")),
      [](const EVqSOAPFault& fault) {
        EXPECT_STREQ(fault.what(), "The request failed schema validation. (ErrorSchemaValidation)");
        EXPECT_EQ(fault.FaultCode(), "a:ErrorSchemaValidation");
        EXPECT_EQ(fault.FaultString(), "The request failed schema validation.");
        EXPECT_EQ(fault.ResponseCode(), "ErrorSchemaValidation");
        EXPECT_TRUE(fault.Detail().Contains(u">m</e:Message>")) << fault.Detail();
        EXPECT_EQ(fault.BackOffMilliseconds(), 0);
        EXPECT_EQ(fault.HTTPStatus(), 500);
        EXPECT_FALSE(dynamic_cast<const EVqServerBusy*>(&fault));
      });
}

TEST_F(SOAPFailures, FaultWithoutDetailNamesItsOwnCode) {
  Expect<EVqSOAPFault>(Fault("s:Client", "No."), [](const EVqSOAPFault& fault) {
    EXPECT_STREQ(fault.what(), "No. (s:Client)");
    EXPECT_EQ(fault.ResponseCode(), "");
    EXPECT_EQ(fault.Detail(), "");
  });
}

TEST_F(SOAPFailures, EmptyFaultIsStillOne) {
  Expect<EVqSOAPFault>(Reply("500 Internal Server Error", Envelope("<s:Fault/>")), [](const EVqSOAPFault& fault) {
    EXPECT_STREQ(fault.what(), "The server answered with a SOAP fault.");
    EXPECT_EQ(fault.FaultCode(), "");
  });
}

TEST_F(SOAPFailures, FaultWithStatus200IsAFault) {
  Expect<EVqSOAPFault>(Reply("200 OK", Envelope("<s:Fault><faultstring>No.</faultstring></s:Fault>")),
                       [](const EVqSOAPFault& fault) {
                         EXPECT_STREQ(fault.what(), "No.");
                         EXPECT_EQ(fault.HTTPStatus(), 200);
                       });
}

TEST_F(SOAPFailures, FirstOfTwoFaultsIsTold) {
  Expect<EVqSOAPFault>(Reply("500 Internal Server Error",
                             Envelope("<s:Fault><faultcode>s:One</faultcode><faultstring>First</faultstring></s:Fault>"
                                      "<s:Fault><faultcode>s:Two</faultcode><faultstring>Second</faultstring>" +
                                      Detail("ErrorTwo") + "</s:Fault>")),
                       [](const EVqSOAPFault& fault) {
                         EXPECT_STREQ(fault.what(), "First (s:One)");
                         EXPECT_EQ(fault.ResponseCode(), "");
                       });
}

TEST_F(SOAPFailures, FaultBesideAResponseCounts) {
  Expect<EVqSOAPFault>(
      Reply("200 OK", Envelope("<m:GetItemResponse/><s:Fault><faultstring>No.</faultstring></s:Fault>")),
      [](const EVqSOAPFault& fault) { EXPECT_STREQ(fault.what(), "No."); });
}

TEST_F(SOAPFailures, FaultOfSOAP12) {
  Expect<EVqSOAPFault>(
      Reply("500 Internal Server Error",
            Envelope(
                "<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>a:Sub</s:Value></s:Subcode></s:Code>"
                "<s:Reason><s:Text xml:lang=\"en\">Human text</s:Text></s:Reason><s:Detail><e:ResponseCode xmlns:e=\"" +
                    std::string(kErrors) + "\">ErrorItemNotFound</e:ResponseCode></s:Detail></s:Fault>",
                kSoap12)),
      [](const EVqSOAPFault& fault) {
        EXPECT_EQ(fault.FaultCode(), "s:Sender");
        EXPECT_EQ(fault.FaultString(), "Human text");
        EXPECT_EQ(fault.ResponseCode(), "ErrorItemNotFound");
        EXPECT_STREQ(fault.what(), "Human text (ErrorItemNotFound)");
      });
}

// ---- Texts that a server chose

TEST_F(SOAPFailures, TextsOfAHugeFaultAreCut) {
  const std::string huge(300000, 'x');
  Expect<EVqSOAPFault>(Fault("a:" + huge, huge, Detail(huge, "<e:Message xmlns:e=\"urn:e\">" + huge + "</e:Message>")),
                       [&](const EVqSOAPFault& fault) {
                         const std::size_t most = HTTP->GetSession()->GetLimits().TextLength + 3;
                         EXPECT_EQ(fault.FaultString().size(), most);
                         EXPECT_EQ(fault.Detail().size(), most);
                         EXPECT_EQ(fault.ResponseCode().size(), most);
                         EXPECT_EQ(fault.FaultCode().size(), most);
                         EXPECT_TRUE(fault.Detail().EndsWith(u"..."));
                         EXPECT_LT(fault.Message().size(), 2 * most + 10);
                       });
  TVqHTTPLimits limits;
  limits.TextLength = 0;
  HTTP->GetSession()->SetLimits(limits);
  Expect<EVqSOAPFault>(Fault("a:b", huge),
                       [&](const EVqSOAPFault& fault) { EXPECT_EQ(fault.FaultString().size(), huge.size()); });
}

TEST_F(SOAPFailures, TextsOfHugeHeadersAreCut) {
  TVqHTTPLimits limits;
  limits.TextLength = 50;
  HTTP->GetSession()->SetLimits(limits);
  const std::string x(50, 'x');
  ExpectStatus(
      "HTTP/1.1 302 Found\r\nContent-Type: " + x + "y\r\nLocation: " + x + "y\r\nContent-Length: 1\r\n\r\n-", 302,
      "The server answered \"302 Found\" with " + x + "... instead of a SOAP envelope. It points to \"" + x + "...\".");
  ExpectStatus(
      "HTTP/1.1 404 " + std::string(500, 'x') + "\r\nContent-Length: 0\r\n\r\n", 404,
      "The server answered \"404 " + std::string(200, 'x') + "...\" with an empty body instead of a SOAP envelope.");
}

TEST_F(SOAPFailures, ARedirectsUserInformationStandsInNoText) {
  for (const char* location :
       {"https://anna:Pa55w0rd!@login.example.com/owa", "//anna:Pa55w0rd!@login.example.com/owa",
        "https://anna:Pa/55w0rd!@login.example.com/owa", "https://anna:Pa55w0rd!\\@login.example.com/owa",
        "anna:Pa55w0rd!@//login.example.com/owa"}) {
    Expect<EVqHTTPException>(
        "HTTP/1.1 302 Found\r\nLocation: " + std::string(location) + "\r\nContent-Length: 0\r\n\r\n",
        [&](const EVqHTTPException& failure) {
          EXPECT_EQ(std::string(failure.what()).find("anna"), std::string::npos) << failure.what();
          EXPECT_NE(std::string(failure.what()).find("//login.example.com/owa\""), std::string::npos) << failure.what();
        });
  }
}

TEST_F(SOAPFailures, ControlCharactersOfAServerStandInNoText) {
  ExpectStatus(
      "HTTP/1.1 404 Not\x1b[31m\x07 Found\r\nContent-Type: a\x1b"
      "b\r\nContent-Length: 1\r\n\r\n-",
      404, "The server answered \"404 Not [31m  Found\" with a b instead of a SOAP envelope.");
}

// ---- A busy server: three forms, one handler

class BusyServer : public SOAPFailures {
 protected:
  void ExpectBusy(const std::string& bytes, std::int32_t retryAfter, const std::string& text) {
    Server.Then(bytes).Then(Reply("200 OK", Envelope("<m:GetItemResponse/>")));
    try {
      Ask();
      ADD_FAILURE() << "no exception";
    } catch (const EVqServerBusy& busy) {
      EXPECT_EQ(busy.GetRetryAfter(), retryAfter);
      EXPECT_EQ(busy.Failure().what(), text);
    }
    EXPECT_TRUE(Ask());
  }
};

TEST_F(BusyServer, FaultWithAHint) {
  const std::string answer =
      Fault("a:ErrorServerBusy", "The server cannot service this request right now. Try again later.",
            Detail("ErrorServerBusy", BackOff("297749")));
  ExpectBusy(answer, 297749, "The server cannot service this request right now. Try again later. (ErrorServerBusy)");
  Expect<EVqSOAPFault>(answer, [](const EVqSOAPFault& fault) { EXPECT_EQ(fault.BackOffMilliseconds(), 297749); });
}

TEST_F(BusyServer, FaultWithoutAHintOrWithASenselessOne) {
  ExpectBusy(Fault("a:ErrorServerBusy", "Busy."), 0, "Busy. (a:ErrorServerBusy)");
  for (const char* hint : {"", "soon", "-5", "99999999999"})
    ExpectBusy(Fault("a:ErrorServerBusy", "Busy.", Detail("ErrorServerBusy", BackOff(hint))), 0,
               "Busy. (ErrorServerBusy)");
}

TEST_F(BusyServer, HintOfAnotherFaultIsTold) {
  Expect<EVqSOAPFault>(Fault("a:ErrorTimeoutExpired", "Late.", Detail("ErrorTimeoutExpired", BackOff("100"))),
                       [](const EVqSOAPFault& fault) {
                         EXPECT_EQ(fault.BackOffMilliseconds(), 100);
                         EXPECT_FALSE(dynamic_cast<const EVqServerBusy*>(&fault));
                       });
}

TEST_F(BusyServer, Status503WithRetryAfter) {
  ExpectBusy(
      "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 120\r\nContent-Length: 0\r\n\r\n", 120000,
      "The server answered \"503 Service Unavailable\" with an empty body instead of a SOAP envelope. It asks to be "
      "left alone for 120 seconds.");
}

TEST_F(BusyServer, Status429WithRetryAfter) {
  ExpectBusy(
      "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 7\r\nContent-Length: 0\r\n\r\n", 7000,
      "The server answered \"429 Too Many Requests\" with an empty body instead of a SOAP envelope. It asks to be "
      "left alone for 7 seconds.");
}

TEST_F(BusyServer, StatusWithoutRetryAfter) {
  ExpectBusy("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", 0,
             "The server answered \"503 Service Unavailable\" with an empty body instead of a SOAP envelope.");
}

TEST_F(BusyServer, StatusIsTheNumberOfTheException) {
  Expect<EVqHTTPException>("HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\n\r\n",
                           [](const EVqHTTPException& failure) { EXPECT_EQ(failure.GetNumber(), 429u); });
}

TEST_F(BusyServer, FaultUnderABusyStatusTakesTheHintOfTheHeader) {
  ExpectBusy(Reply("503 Service Unavailable", Envelope("<s:Fault><faultstring>Later.</faultstring></s:Fault>"),
                   "Retry-After: 3\r\n"),
             3000, "Later.");
}

TEST(RetryAfter, SecondsAndDates) {
  EXPECT_EQ(VqRetryAfter("120", ""), 120000);
  EXPECT_EQ(VqRetryAfter(" 1 ", ""), 1000);
  EXPECT_EQ(VqRetryAfter("0", ""), 0);
  const string now = "Sun, 06 Nov 1994 08:49:37 GMT";
  EXPECT_EQ(VqRetryAfter("Sun, 06 Nov 1994 08:50:07 GMT", now), 30000);
  EXPECT_EQ(VqRetryAfter("Mon, 07 Nov 1994 08:49:37 GMT", now), 86400000);
  EXPECT_EQ(VqRetryAfter("Sun, 06 Nov 1994 08:00:00 GMT", now), 0) << "past";
  EXPECT_EQ(VqRetryAfter("Sun, 06 Nov 1994 08:50:07 GMT", ""), 0) << "past by this machine's clock";
}

TEST(RetryAfter, LongTimesAreCutAtWhatTheNumberHolds) {
  EXPECT_EQ(VqRetryAfter("4000000000", ""), 2147483000);
  EXPECT_EQ(VqRetryAfter("Sun, 06 Nov 2094 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT"), 2147483000);
}

TEST(RetryAfter, NonsenseIsNoHint) {
  for (const char* text :
       {"", "soon", "-1", "1.5", "12x", "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 99 Nov 1994 08:49:37 GMT",
        "Sunday, 06-Nov-94 08:49:37 GMT", "99999999999999999999999"})
    EXPECT_EQ(VqRetryAfter(text, "Sun, 06 Nov 1994 08:49:37 GMT"), 0) << text;
}

TEST(Envelopes, AreToldFromOtherBytesByTheirFirstElement) {
  for (const char* bytes : {"<Envelope>", "<s:Envelope xmlns:s=\"x\">",
                            "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- a --> <SOAP-ENV:envelope\n a=\"b\">",
                            "<s:Envelope/>", "<s:Envelope"})
    EXPECT_TRUE(VqLooksLikeEnvelope(bytes)) << bytes;
  EXPECT_TRUE(VqLooksLikeEnvelope(std::string_view("\xFF\xFE<\0s\0:\0E\0n\0v\0e\0l\0o\0p\0e\0>\0", 26)));
  for (const char* bytes : {"", " ", "Envelope", "<html><Envelope>", "<!-- <Envelope> ", "<?xml ", "<Enveloped>",
                            "<!DOCTYPE html>", "{\"Envelope\":1}"})
    EXPECT_FALSE(VqLooksLikeEnvelope(bytes)) << bytes;
}

}  // namespace
}  // namespace velmore::testing
