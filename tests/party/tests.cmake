kestrova_add_test(party_stream SOURCES party/tst_partystream.cpp LIBS kestrova_talk
    kestrova_testsupport)
kestrova_add_test(peer_params SOURCES party/tst_peerparams.cpp LIBS kestrova_talk)
kestrova_add_test(party_packets SOURCES party/tst_partypacket.cpp LIBS kestrova_talk)
kestrova_add_test(party_text SOURCES party/tst_partytext.cpp LIBS kestrova_talk)
