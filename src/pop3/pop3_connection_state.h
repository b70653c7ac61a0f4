#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "headers/shared_text.h"
#include "pop3/pop3_link.h"

namespace kestrova {

// One message of the server mailbox during a session, in server order. The session
// reads ServerNumber, VisibleNumber, UniqueId, Size and DeletedByClient; the
// classification engine sets the marks.
struct AWorkMsg {
    int ServerNumber = 0;
    int VisibleNumber = -1;  // 1..n when the client sees it, -1 otherwise
    std::string UniqueId;    // empty when the server has no UIDL
    SharedText Header;       // lines joined with CR LF; shared with the header cache
    bool Held = false;
    bool Visible = false;
    bool Delete = false;
    bool AwaitingUser = false;
    bool SecondPage = false;
    bool ReadError = false;
    bool SaveCopy = true;
    int Size = 0;
    int HeaderLines = 0;
    bool DeletedByClient = false;
};

// An entry of the first page of the "Ask me" review (possible spam).
struct AMessageHeader {
    std::string Id;  // message number at the server, as text
    std::string Header;
    bool SpamFlag = true;
    bool KeepCopy = true;  // not used by the review
    int Size = 0;
    bool StoreFlag = false;
};

// An entry of the second page of the review.
struct ASpoiledMessageHeader {
    std::string Id;  // message number at the server, as text
    std::string KeyOrRule;
    int SpoiledType = 0;  // 0 spoiled key, 1 spoiled "Welcome" rule, 2 from quarantine, 3 big
    std::string Header;
    bool SpamFlag = true;
    bool SecondFlag = true;  // not used by the review
    int Size = 0;
    bool StoreFlag = false;
};

// Relay phases: only kPhaseListing and kPhaseMessage change what the session does (the
// lines that follow the reply are copied up to ".").
inline constexpr int kPhaseIdle = 0;      // connected, multi-line reply done, QUIT, refused login
inline constexpr int kPhaseLoggedIn = 1;  // logged in, or a single-line command was refused
inline constexpr int kPhaseListing = 2;   // a multi-line listing follows
inline constexpr int kPhaseSingle = 3;    // a single-line command succeeded
inline constexpr int kPhaseMessage = 4;   // a message or message top follows

// The state of one client connection, touched only by its session thread.
struct TPOP3ConnectionState {
    int Phase = kPhaseIdle;
    // Upper-cased first word of the client's last command, "LIST_NO_PARAM" for a bare
    // listing (LIST, UIDL, CAPA, AUTH), or "AUTH" during an AUTH exchange.
    std::string LastCommand;
    std::string LastStatus;  // "+OK" after a positive reply to LastCommand, else empty
    std::unique_ptr<Pop3Link> ServerConnection;
    // The client's connection, owned by the session; the check watches it while it works.
    Pop3Link* ClientConnection = nullptr;
    std::vector<AWorkMsg> WorkList;
    int VisibleCount = 0;
    std::int64_t VisibleSize = 0;  // a mailbox may pass 2 GiB
    std::vector<ASpoiledMessageHeader> SecondPageList;
    std::vector<AMessageHeader> AskList;
    int AccountIndex = 0;
    // The server's capabilities were seen (the client's CAPA, or the check's own), and
    // whether they list PIPELINING: then the check sends its header requests in batches.
    bool CapabilitiesKnown = false;
    bool ServerPipelining = false;
    // Server numbers the engine deleted in this session: a bare RSET from the client
    // undeletes them at the server, so they are sent again after it.
    std::vector<int> EngineDeletions;

    // An AUTH with a mechanism was relayed and the server's last reply was neither
    // positive nor negative: the client's next line belongs to the exchange.
    bool authExchangeOpen() const { return LastCommand == "AUTH" && LastStatus.empty(); }
};

}  // namespace kestrova
