/* The text-query language: 82 rules, in the order that numbers them.
 *
 * This file is only read by the table generator; the tables it produces
 * are converted into the parse engine's table record (drpgtables.cc,
 * generated at build time) and the generator's own parse loop is never
 * used.  The rules carry no actions here: the semantic actions are
 * drpxaction's, selected by rule number, so the rules must stay in this
 * order.  A token's code is 256 + its place in the terminal-name table,
 * where "-end of file-", "end$" and "error" take places 0 to 2, so WORD is
 * 259; the converter checks each code and gives the generator's own end of
 * input, error token and unknown-token terminal those three places.
 */
%token WORD 259 WCWORD 260 PARAM 261 SQENAME 262
%token OPAREN 263 CPAREN 264 OSQUARE 265 CSQUARE 266 OESCAPE 267 CESCAPE 268
%token EXECUTE 269 SQE 270
%token SYN 271 NT 272 BT 273 PT 274 TT 275 RT 276 BTP 277 BTG 278 NTP 279 NTG 280
%token STEM 281 FUZZY_MATCH 282 SOUNDEX 283 THEME_NOEXP 284
%token PLSEP 285 ANY 286 OR 287 AND 288 NOT 289 MINUS 290 NEAR 291 EQUIV 292
%token THRESH 293 WEIGHT 294 MAX_DOC 295 FIRST_DOC 296
%start exprfinal
%%
exprfinal: exprfirst
         | exprmax
         ;
exprfirst: exprmax FIRST_DOC number MINUS number
         | exprfirstunit
         ;
exprfirstunit: OPAREN exprfirst CPAREN
             | OSQUARE exprfirst CSQUARE
             | STEM exprfirstunit
             | FUZZY_MATCH exprfirstunit
             | SOUNDEX exprfirstunit
             | THEME_NOEXP exprfirstunit
             ;
exprmax: exprmax1
       | expr
       ;
exprmax1: expr MAX_DOC number
        | exprmax1unit
        ;
exprmax1unit: OPAREN exprmax1 CPAREN
            | OSQUARE exprmax1 CSQUARE
            | STEM exprmax1unit
            | FUZZY_MATCH exprmax1unit
            | SOUNDEX exprmax1unit
            | THEME_NOEXP exprmax1unit
            ;
expr: expr ANY expror
    | expror
    ;
expror: expror OR exprand
      | exprand
      ;
exprand: exprand AND exprnot
       | exprnot
       ;
exprnot: exprnot NOT exprmin
       | exprmin
       ;
exprmin: exprmin MINUS exprnum
       | exprnum
       ;
exprnum: exprnum WEIGHT number
       | exprnum THRESH number
       | exprnear
       ;
exprnear: exprnear NEAR exprphrase
        | exprphrase
        ;
exprphrase: exprphrase exprequiv
          | exprequiv
          ;
exprequiv: exprequiv EQUIV exprunary
         | exprunary
         ;
exprunary: STEM exprunary
         | FUZZY_MATCH exprunary
         | SOUNDEX exprunary
         | THEME_NOEXP exprunary
         | exprunit
         ;
exprunit: WORD
        | WCWORD
        | spsql
        | thes
        | sqe
        | OPAREN expr CPAREN
        | OSQUARE expr CSQUARE
        | OESCAPE expr CESCAPE
        ;
spsql: spsqlbegin paramlist CPAREN
     | spsqlbegin CPAREN
     ;
spsqlbegin: EXECUTE spsqlfunc OPAREN
          ;
spsqlfunc: WORD
         | WCWORD
         | OESCAPE WORD CESCAPE
         ;
paramlist: paramlist PLSEP paramphrase
         | paramphrase
         ;
paramphrase: param
           | paramphrase param
           ;
param: PARAM
     | OESCAPE PARAM CESCAPE
     ;
thes: thesbegin paramlist CPAREN
    ;
thesbegin: SYN OPAREN
         | NT OPAREN
         | BT OPAREN
         | PT OPAREN
         | TT OPAREN
         | RT OPAREN
         | BTP OPAREN
         | BTG OPAREN
         | NTP OPAREN
         | NTG OPAREN
         ;
sqe: sqebegin SQENAME CPAREN
   ;
sqebegin: SQE OPAREN
        ;
number: WORD
      | spsql
      | OPAREN number CPAREN
      | OESCAPE number CESCAPE
      ;
%%
