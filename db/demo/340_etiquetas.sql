SET client_min_messages = warning;

-- Label layouts of the demo plant, as a meat plant's box labels read: the company and its
-- inspection registration, the product and how to keep it, gross, tare and net weight,
-- production and expiry dates, the box number as text and as a barcode.
--   1 ZPL box label (fresh products 1001, 1002 and their order items), at 203, 300 and 600 dpi
--   2 fixed-width box label, 48 columns (frozen products 2001, 2002 and their order items)
--   3 ZPL error label of lines 1 and 3: the line, the time, the message and the reading the
--     station got (as text and barcode), so the box's code can be read again by hand
-- The station binds the markers the layout's SQL names (:CODIGO_EMPRESA the line's company,
-- :PESO_BRUTO and :PESO_LIQUIDO in kg, :NUMERO_CAIXA; on an error label :NUMERO_CAIXA is the
-- error row's id). The demo station prints to the port GENERIC: a raw job on the first print
-- queue whose name holds "Generic" (./run demo makes one that writes each job to a file).
BEGIN;

INSERT INTO korva_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout,
                                  layout_etiqueta, layout_etiqueta_300dpi,
                                  layout_etiqueta_600dpi) VALUES
    (1, 'CAIXA PADRÃO ZPL',
     $sql$SELECT coalesce(e.razao_social, '') AS empresa,
       coalesce(CAST(e.sif AS text), '') AS registro_inspecao,
       p.codigo_produto,
       p.descricao,
       CAST(:NUMERO_CAIXA AS text) AS numero_caixa,
       to_char(CAST(:PESO_BRUTO AS numeric), 'FM9990D000', 'NLS_NUMERIC_CHARACTERS='',.''') AS peso_bruto,
       to_char(CAST(:PESO_BRUTO AS numeric) - CAST(:PESO_LIQUIDO AS numeric), 'FM9990D000',
               'NLS_NUMERIC_CHARACTERS='',.''') AS tara,
       to_char(CAST(:PESO_LIQUIDO AS numeric), 'FM9990D000', 'NLS_NUMERIC_CHARACTERS='',.''') AS peso_liquido,
       to_char(CAST(:DATA_PRODUCAO AS timestamp), 'DD/MM/YYYY') AS data_producao,
       to_char(CAST(:DATA_VALIDADE AS timestamp), 'DD/MM/YYYY') AS data_validade,
       CAST(CAST(:QUANTIDADE AS numeric) AS integer) AS pecas
FROM korva_ven.produto p
LEFT JOIN korva_fis.empresa e ON e.codigo_empresa = CAST(:CODIGO_EMPRESA AS numeric)
WHERE p.codigo_produto = CAST(:CODIGO_PRODUTO AS text)$sql$,
     1, 1,
     E'^XA^CI28\n' ||
     E'^FO30,25^A0N,30,30^FD<<EMPRESA>>^FS\n' ||
     E'^FO30,62^A0N,24,24^FDRegistro de inspeção nº <<REGISTRO_INSPECAO>>^FS\n' ||
     E'^FO30,95^GB750,3,3^FS\n' ||
     E'^FO30,113^A0N,42,42^FD<<DESCRICAO>>^FS\n' ||
     E'^FO30,164^A0N,26,26^FDProduto <<CODIGO_PRODUTO>>   Peças <<PECAS>>^FS\n' ||
     E'^FO30,198^A0N,24,24^FDConservar resfriado de 0 °C a 4 °C^FS\n' ||
     E'^FO30,234^GB750,3,3^FS\n' ||
     E'^FO30,254^A0N,28,28^FDPeso bruto^FS^FO330,254^A0N,28,28^FD<<PESO_BRUTO>> kg^FS\n' ||
     E'^FO30,292^A0N,28,28^FDTara^FS^FO330,292^A0N,28,28^FD<<TARA>> kg^FS\n' ||
     E'^FO30,330^A0N,40,40^FDPeso líquido^FS^FO330,330^A0N,40,40^FD<<PESO_LIQUIDO>> kg^FS\n' ||
     E'^FO30,384^GB750,3,3^FS\n' ||
     E'^FO30,404^A0N,26,26^FDProdução <<DATA_PRODUCAO>>^FS^FO420,404^A0N,26,26^FDValidade <<DATA_VALIDADE>>^FS\n' ||
     E'^FO30,444^A0N,26,26^FDCaixa nº <<NUMERO_CAIXA>>^FS\n' ||
     E'^FO30,484^BY3^BCN,120,Y,N,N^FD<<NUMERO_CAIXA>>^FS\n' ||
     E'^XZ',
E'^XA^CI28\n' ||
     E'^FO45,38^A0N,45,45^FD<<EMPRESA>>^FS\n' ||
     E'^FO45,93^A0N,36,36^FDRegistro de inspeção nº <<REGISTRO_INSPECAO>>^FS\n' ||
     E'^FO45,142^GB1125,4,4^FS\n' ||
     E'^FO45,170^A0N,63,63^FD<<DESCRICAO>>^FS\n' ||
     E'^FO45,246^A0N,39,39^FDProduto <<CODIGO_PRODUTO>>   Peças <<PECAS>>^FS\n' ||
     E'^FO45,297^A0N,36,36^FDConservar resfriado de 0 °C a 4 °C^FS\n' ||
     E'^FO45,351^GB1125,4,4^FS\n' ||
     E'^FO45,381^A0N,42,42^FDPeso bruto^FS^FO495,381^A0N,42,42^FD<<PESO_BRUTO>> kg^FS\n' ||
     E'^FO45,438^A0N,42,42^FDTara^FS^FO495,438^A0N,42,42^FD<<TARA>> kg^FS\n' ||
     E'^FO45,495^A0N,60,60^FDPeso líquido^FS^FO495,495^A0N,60,60^FD<<PESO_LIQUIDO>> kg^FS\n' ||
     E'^FO45,576^GB1125,4,4^FS\n' ||
     E'^FO45,606^A0N,39,39^FDProdução <<DATA_PRODUCAO>>^FS^FO630,606^A0N,39,39^FDValidade <<DATA_VALIDADE>>^FS\n' ||
     E'^FO45,666^A0N,39,39^FDCaixa nº <<NUMERO_CAIXA>>^FS\n' ||
     E'^FO45,726^BY4^BCN,180,Y,N,N^FD<<NUMERO_CAIXA>>^FS\n' ||
     E'^XZ',
E'^XA^CI28\n' ||
     E'^FO90,75^A0N,90,90^FD<<EMPRESA>>^FS\n' ||
     E'^FO90,186^A0N,72,72^FDRegistro de inspeção nº <<REGISTRO_INSPECAO>>^FS\n' ||
     E'^FO90,285^GB2250,9,9^FS\n' ||
     E'^FO90,339^A0N,126,126^FD<<DESCRICAO>>^FS\n' ||
     E'^FO90,492^A0N,78,78^FDProduto <<CODIGO_PRODUTO>>   Peças <<PECAS>>^FS\n' ||
     E'^FO90,594^A0N,72,72^FDConservar resfriado de 0 °C a 4 °C^FS\n' ||
     E'^FO90,702^GB2250,9,9^FS\n' ||
     E'^FO90,762^A0N,84,84^FDPeso bruto^FS^FO990,762^A0N,84,84^FD<<PESO_BRUTO>> kg^FS\n' ||
     E'^FO90,876^A0N,84,84^FDTara^FS^FO990,876^A0N,84,84^FD<<TARA>> kg^FS\n' ||
     E'^FO90,990^A0N,120,120^FDPeso líquido^FS^FO990,990^A0N,120,120^FD<<PESO_LIQUIDO>> kg^FS\n' ||
     E'^FO90,1152^GB2250,9,9^FS\n' ||
     E'^FO90,1212^A0N,78,78^FDProdução <<DATA_PRODUCAO>>^FS^FO1260,1212^A0N,78,78^FDValidade <<DATA_VALIDADE>>^FS\n' ||
     E'^FO90,1332^A0N,78,78^FDCaixa nº <<NUMERO_CAIXA>>^FS\n' ||
     E'^FO90,1452^BY9^BCN,360,Y,N,N^FD<<NUMERO_CAIXA>>^FS\n' ||
     E'^XZ'),
    (2, 'CAIXA CONGELADOS TEXTO',
     $sql$SELECT coalesce(e.razao_social, '') AS empresa,
       e.sif AS registro_inspecao,
       p.codigo_produto,
       p.descricao,
       CAST(:NUMERO_CAIXA AS text) AS numero_caixa,
       CAST(:PESO_BRUTO AS numeric) AS peso_bruto,
       CAST(:PESO_BRUTO AS numeric) - CAST(:PESO_LIQUIDO AS numeric) AS tara,
       CAST(:PESO_LIQUIDO AS numeric) AS peso_liquido,
       CAST(:DATA_PRODUCAO AS timestamp) AS data_producao,
       CAST(:DATA_VALIDADE AS timestamp) AS data_validade
FROM korva_ven.produto p
LEFT JOIN korva_fis.empresa e ON e.codigo_empresa = CAST(:CODIGO_EMPRESA AS numeric)
WHERE p.codigo_produto = CAST(:CODIGO_PRODUTO AS text)$sql$,
     1, 0, NULL, NULL, NULL),
    (3, 'ERRO DE CAIXA ZPL',
     $sql$SELECT coalesce(l.descricao, '') AS linha,
       to_char(pa.data_criacao, 'DD/MM/YYYY HH24:MI:SS') AS data_hora,
       coalesce(pa.mensagem_erro, '') AS mensagem,
       coalesce(nullif(pa.string_plc, ''), 'SEM LEITURA') AS leitura
FROM korva_pcp.producao_automatica pa
LEFT JOIN korva_pcp.linha_producao l ON l.id_linha_producao = pa.id_linha_producao
WHERE pa.id_producao_automatica = CAST(:NUMERO_CAIXA AS numeric)$sql$,
     1, 1,
     E'^XA^CI28\n' ||
     E'^FO30,25^A0N,44,44^FDCAIXA REJEITADA^FS\n' ||
     E'^FO30,80^A0N,24,24^FD<<LINHA>>^FS\n' ||
     E'^FO30,112^A0N,24,24^FD<<DATA_HORA>>^FS\n' ||
     E'^FO30,145^GB750,3,3^FS\n' ||
     E'^FO30,163^A0N,26,26^FB750,3,0,L^FD<<MENSAGEM>>^FS\n' ||
     E'^FO30,258^A0N,24,24^FDLeitura^FS\n' ||
     E'^FO30,288^A0N,28,28^FD<<LEITURA>>^FS\n' ||
     E'^FO30,330^BY2^BCN,100,N,N,N,A^FD<<LEITURA>>^FS\n' ||
     E'^XZ',
E'^XA^CI28\n' ||
     E'^FO45,38^A0N,66,66^FDCAIXA REJEITADA^FS\n' ||
     E'^FO45,120^A0N,36,36^FD<<LINHA>>^FS\n' ||
     E'^FO45,168^A0N,36,36^FD<<DATA_HORA>>^FS\n' ||
     E'^FO45,218^GB1125,4,4^FS\n' ||
     E'^FO45,244^A0N,39,39^FB1125,3,0,L^FD<<MENSAGEM>>^FS\n' ||
     E'^FO45,387^A0N,36,36^FDLeitura^FS\n' ||
     E'^FO45,432^A0N,42,42^FD<<LEITURA>>^FS\n' ||
     E'^FO45,495^BY3^BCN,150,N,N,N,A^FD<<LEITURA>>^FS\n' ||
     E'^XZ',
E'^XA^CI28\n' ||
     E'^FO90,75^A0N,132,132^FDCAIXA REJEITADA^FS\n' ||
     E'^FO90,240^A0N,72,72^FD<<LINHA>>^FS\n' ||
     E'^FO90,336^A0N,72,72^FD<<DATA_HORA>>^FS\n' ||
     E'^FO90,435^GB2250,9,9^FS\n' ||
     E'^FO90,489^A0N,78,78^FB2250,3,0,L^FD<<MENSAGEM>>^FS\n' ||
     E'^FO90,774^A0N,72,72^FDLeitura^FS\n' ||
     E'^FO90,864^A0N,84,84^FD<<LEITURA>>^FS\n' ||
     E'^FO90,990^BY6^BCN,300,N,N,N,A^FD<<LEITURA>>^FS\n' ||
     E'^XZ')
ON CONFLICT (id_layout_exp) DO UPDATE SET (
    descricao, sql, ativo, novo_layout, layout_etiqueta, layout_etiqueta_300dpi,
    layout_etiqueta_600dpi)
= (
    EXCLUDED.descricao, EXCLUDED.sql, EXCLUDED.ativo, EXCLUDED.novo_layout,
    EXCLUDED.layout_etiqueta, EXCLUDED.layout_etiqueta_300dpi, EXCLUDED.layout_etiqueta_600dpi);

-- Layout 2, for a text printer 48 columns wide: the station sends a fixed-width label's lines
-- joined, so each record fills the 48 columns (a frame of "|" keeps a record's spaces, which
-- the station trims at a record's ends): the company; its inspection registration; "PROD"
-- and the product code; the description; gross, tare and net weight with a decimal comma;
-- the production and expiry dates; how to keep it; then the box number, last (the soak reads
-- a label's box number from its end).
DELETE FROM korva_ven.layout_exp_campo
WHERE id_layout_exp_registro IN (SELECT id_layout_exp_registro
                                 FROM korva_ven.layout_exp_registro
                                 WHERE id_layout_exp = 2);
DELETE FROM korva_ven.layout_exp_registro WHERE id_layout_exp = 2;

INSERT INTO korva_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem,
                                           descricao, fixo) VALUES
    (21, 2, 1, 'TOPO', 1),
    (22, 2, 2, 'EMPRESA', 1),
    (23, 2, 3, 'REGISTRO DE INSPECAO', 1),
    (24, 2, 4, 'PRODUTO', 1),
    (25, 2, 5, 'DESCRICAO', 1),
    (26, 2, 6, 'PESOS', 1),
    (27, 2, 7, 'DATAS', 1),
    (28, 2, 8, 'CONSERVACAO', 1),
    (29, 2, 9, 'BASE', 1),
    (30, 2, 10, 'CAIXA', 0);

INSERT INTO korva_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, nome,
                                        ordem, tipo, conteudo, tamanho, formato,
                                        elimina_espaco_vazio) VALUES
    (211, 21, 'ABRE', 1, 'C', '+', 1, NULL, 0),
    (212, 21, 'LINHA', 2, 'C', '----------------------------------------------', 46, NULL, 0),
    (213, 21, 'FECHA', 3, 'C', '+', 1, NULL, 0),
    (221, 22, 'ABRE', 1, 'C', '|', 1, NULL, 0),
    (222, 22, 'EMPRESA', 2, 'V', 'EMPRESA', 46, NULL, 0),
    (223, 22, 'FECHA', 3, 'C', '|', 1, NULL, 0),
    (231, 23, 'ABRE', 1, 'C', '|', 1, NULL, 0),
    (232, 23, 'ROTULO', 2, 'C', 'REG. INSPEÇÃO Nº', 17, NULL, 0),
    (233, 23, 'NUMERO', 3, 'V', 'REGISTRO_INSPECAO', 29, 'FM99990', 0),
    (234, 23, 'FECHA', 4, 'C', '|', 1, NULL, 0),
    (241, 24, 'ABRE', 1, 'C', '|', 1, NULL, 0),
    (242, 24, 'ROTULO', 2, 'C', 'PROD', 6, NULL, 0),
    (243, 24, 'CODIGO', 3, 'V', 'CODIGO_PRODUTO', 40, NULL, 0),
    (244, 24, 'FECHA', 4, 'C', '|', 1, NULL, 0),
    (251, 25, 'ABRE', 1, 'C', '|', 1, NULL, 0),
    (252, 25, 'DESCRICAO', 2, 'V', 'DESCRICAO', 46, NULL, 0),
    (253, 25, 'FECHA', 3, 'C', '|', 1, NULL, 0),
    (261, 26, 'ABRE', 1, 'C', '|', 1, NULL, 0),
    (262, 26, 'BRUTO', 2, 'C', 'BRUTO', 6, NULL, 0),
    (263, 26, 'PESO BRUTO', 3, 'V', 'PESO_BRUTO', 8, '9990D000', 0),
    (264, 26, 'TARA', 4, 'C', 'TARA', 5, NULL, 0),
    (265, 26, 'PESO TARA', 5, 'V', 'TARA', 7, '990D000', 0),
    (266, 26, 'LIQUIDO', 6, 'C', 'LIQ', 4, NULL, 0),
    (267, 26, 'PESO LIQUIDO', 7, 'V', 'PESO_LIQUIDO', 8, '9990D000', 0),
    (268, 26, 'KG', 8, 'C', 'KG', 8, NULL, 0),
    (269, 26, 'FECHA', 9, 'C', '|', 1, NULL, 0),
    (271, 27, 'ABRE', 1, 'C', '|', 1, NULL, 0),
    (272, 27, 'FAB', 2, 'C', 'FAB', 4, NULL, 0),
    (273, 27, 'PRODUCAO', 3, 'V', 'DATA_PRODUCAO', 11, 'DD/MM/YYYY', 0),
    (274, 27, 'VAL', 4, 'C', 'VAL', 4, NULL, 0),
    (275, 27, 'VALIDADE', 5, 'V', 'DATA_VALIDADE', 27, 'DD/MM/YYYY', 0),
    (276, 27, 'FECHA', 6, 'C', '|', 1, NULL, 0),
    (281, 28, 'ABRE', 1, 'C', '|', 1, NULL, 0),
    (282, 28, 'TEXTO', 2, 'C', 'CONSERVAR CONGELADO A -18 °C', 46, NULL, 0),
    (283, 28, 'FECHA', 3, 'C', '|', 1, NULL, 0),
    (291, 29, 'ABRE', 1, 'C', '+', 1, NULL, 0),
    (292, 29, 'LINHA', 2, 'C', '----------------------------------------------', 46, NULL, 0),
    (293, 29, 'FECHA', 3, 'C', '+', 1, NULL, 0),
    (301, 30, 'ROTULO', 1, 'C', 'CAIXA Nº ', NULL, NULL, 0),
    (302, 30, 'CAIXA', 2, 'V', 'NUMERO_CAIXA', NULL, NULL, 0);

UPDATE korva_mat.material SET id_layout_exp = CASE WHEN codigo_material < 2000 THEN 1 ELSE 2 END
WHERE codigo_material IN (1001, 1002, 2001, 2002);

UPDATE korva_pcp.item_tabela_pcp it SET id_layout_exp = m.id_layout_exp
FROM korva_ven.produto p
JOIN korva_mat.material m ON m.codigo_material = p.codigo_material
WHERE p.sequencial_produto = it.sequencial_produto;

UPDATE korva_pcp.linha_producao SET id_layout_pre_etq_erro = 3
WHERE id_linha_producao IN (1, 2, 3, 4);

UPDATE korva_pcp.parametro_balanca SET resolucao_impressora_zebra = '1'
WHERE estacao = 'ESTACAO01';

COMMIT;
