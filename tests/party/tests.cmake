kestrova_add_test(party_stream SOURCES party/partystreamtest.cpp LIBS kestrova_testsupport)
kestrova_add_test(peer_params SOURCES party/peerparamstest.cpp)
kestrova_add_test(party_packets SOURCES party/partypackettest.cpp)
kestrova_add_test(party_text SOURCES party/partytexttest.cpp)
