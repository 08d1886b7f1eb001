/* A toy grammar for the parse engine's tests.  "open" is a marker rule:
 * the state after OPEN has only a default reduction, so the engine reduces
 * it before asking for the next token.  After B the state has an explicit
 * shift (C) and a default reduction, so an unacceptable token is found only
 * after two reductions, which the trial must undo.  L ... R nests, to
 * grow the stack. */
%token A 259 B 260 C 261 OPEN 262 CLOSE 263 L 264 R 265
%%
list: list item
    | item
    ;
item: A
    | B
    | B C
    | open CLOSE
    | L list R
    ;
open: OPEN
    ;
%%
