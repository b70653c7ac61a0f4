#pragma once

// Every header operation: fields, addresses, encoded words, code pages, RETR.
#include "headers/code_page.h"
#include "headers/email_address.h"
#include "headers/encoded_word.h"
#include "headers/header_field.h"
#include "headers/header_texts.h"
#include "headers/message_retrieval.h"
