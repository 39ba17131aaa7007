SET client_min_messages = warning;

-- A recorded box's label that no printer has taken yet. The station writes the label request
-- in the box's own transaction and deletes it once the label is printed; a station killed in
-- between, or a print that failed, leaves the row, and that station prints it when it starts.
CREATE TABLE IF NOT EXISTS korva_pcp.etiqueta_devida (
    id_lote_entrada numeric PRIMARY KEY
        REFERENCES korva_pcp.lote_entrada ON DELETE CASCADE,
    estacao         text NOT NULL,
    numero_caixa    text,
    pedido          bytea NOT NULL, -- the label request, as the station wrote it
    data_criacao    timestamp DEFAULT localtimestamp
);
CREATE INDEX IF NOT EXISTS etiqueta_devida_estacao_ix ON korva_pcp.etiqueta_devida (estacao);
